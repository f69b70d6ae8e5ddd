/*
 * Builds the texts of a start that cannot go on or takes long: three problems, each with its cause
 * and a remedy, and a waiting screen cut to the terminal's width. The functions share no state and
 * work from their arguments, except that StartWaiting also reads the steady clock. Errors, paths
 * and commands from outside pass through text::Sanitize before they are joined in.
 */
#include "cmd/kestu/tui/startproblem.h"

#include "cmd/kestu/tui/dcuinfo.h"
#include "kestu/version.h"
#include "lib/style/style.h"
#include "lib/text/sanitize.h"

namespace kestu::tui {
namespace {

// Rounds to the nearest whole second, a tie going to the even one: 1.5 s and 2.5 s both read "2
// s".
std::string Seconds(std::chrono::steady_clock::duration d) {
  return std::to_string(std::chrono::round<std::chrono::seconds>(d).count()) + " s";
}

}  // namespace

std::string NarrowTerminalProblem(int64_t width) {
  return "kestu needs a terminal at least " + std::to_string(kDCUInfoMinWidth) + " columns wide (" +
         std::to_string(kDCUInfoWholeWidth) + " to show the device table whole), this one has " +
         std::to_string(width) + ": widen the window and start kestu again";
}

std::string DeviceToolProblem(const utils::CommandLocation& tool, std::string_view error) {
  using State = utils::CommandLocation::State;
  switch (tool.state) {
    case State::Missing:
      return "hy-smi was not found on PATH: kestu reads the DCUs through it, so add the directory "
             "that holds the DCU driver's hy-smi to PATH and start kestu again";
    case State::NotExecutable:
      return text::Sanitize(tool.path) +
             " is not executable: kestu runs it to read the DCUs, so make it executable (chmod "
             "+x) or put the DCU driver's hy-smi first on PATH, and start kestu again";
    // These two states leave the switch for the text below, the one place where `error` is used.
    case State::NotRunnable:
    case State::Runnable:
      break;
  }
  return "the hy-smi version query failed (" + text::Sanitize(error) +
         "): check that \"hy-smi --version\" and \"hy-smi --showdriverversion\" run on this host";
}

std::string HostStatisticsProblem(std::string_view error) {
  return "cannot read the host statistics (" + text::Sanitize(error) +
         "): check that /proc, or the directory HOST_PROC names, can be read";
}

std::string StartWaiting(const std::vector<gpu::RunTracker::Run>& running,
                         std::chrono::steady_clock::duration waited, int64_t width) {
  const auto now = std::chrono::steady_clock::now();
  std::string out = "kestu " + std::string(kVersion) + " is starting: " + Seconds(waited) + "\n\n";
  if (running.empty()) {
    out += "  reading the host\n";
  } else {
    out += "  waiting for\n";
    for (const auto& run : running)
      out += "    " + text::Sanitize(run.command) + " (" + Seconds(now - run.since) + ")\n";
    out += "\n  Every run of hy-smi gets 10 s; q quits.\n";
  }
  std::string fitted;
  // Cuts line by line and keeps blank lines. Each line of `out` must end in a newline: without one
  // `nl` would be npos, `nl + 1` would wrap to 0 and the loop would start over.
  for (size_t at = 0; at < out.size();) {
    const size_t nl = out.find('\n', at);
    fitted += style::Truncate(std::string_view(out).substr(at, nl - at), static_cast<int>(width));
    fitted += '\n';
    at = nl + 1;
  }
  return fitted;
}

}  // namespace kestu::tui
