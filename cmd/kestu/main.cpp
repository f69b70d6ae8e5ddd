// kestu: a full-screen monitor of the host's DCUs and the processes that use them.

#include "cmd/kestu/backend/main.h"

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/kestu/backend/snapshot.h"
#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/startproblem.h"
#include "cmd/kestu/tui/utils.h"
#include "docker/find.h"
#include "gpu/hysmi.h"
#include "kestu/version.h"
#include "lib/exec/exec.h"
#include "lib/term/program.h"
#include "lib/text/number.h"
#include "lib/text/sanitize.h"
#include "utils/init.h"

namespace exec = kestu::exec;
namespace term = kestu::term;

namespace {

// One line on standard error, prefixed with the local date and time.
void logLine(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
}

void startPackages() {
  kestu::utils::Init();
  kestu::gpu::Init();
  kestu::docker::Init();
  kestu::backend::Init();
  kestu::tui::Init();
}

// Ends what the packages' start-up left running, on every way out of main: the container
// query, which an engine that never answers would hold until its time-out.
struct StopPackagesOnExit {
  StopPackagesOnExit() = default;
  StopPackagesOnExit(const StopPackagesOnExit&) = delete;
  StopPackagesOnExit& operator=(const StopPackagesOnExit&) = delete;
  ~StopPackagesOnExit() { kestu::backend::Stop(); }
};

// The allocator policy, all of it: set before any thread exists, and run after the frames.
void setAllocatorPolicy() {
  // Every refresh starts short-lived tasks; one shared heap keeps each of them from growing an
  // arena of its own, which would outweigh all the data the program holds.
  mallopt(M_ARENA_MAX, 1);
  // A tool that floods its output needs a large buffer once; with a fixed threshold such
  // buffers live in their own mappings and go back to the system when freed, instead of
  // staying in the heap for the rest of the run.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

// Hands the pages that short-lived buffers left free back to the system, so that a long run's
// resident memory follows what it holds rather than what fragmentation left. Once every 60
// frames (a minute at the default interval, the full refresh's buffers included): the pages
// given back are taken again by the next refresh, and trimming after every frame cost a score
// of page faults a tick, 2-3% of kestu's CPU, for no lower peak.
std::function<void()> trimAfterFrames() {
  constexpr unsigned kFramesPerTrim = 60;
  return [frames = 0U]() mutable {
    if (++frames % kFramesPerTrim == 0) malloc_trim(0);
  };
}

// A quit key, a terminating signal or the end of the program may find tool runs under way:
// the program is ending, so they are ended rather than waited for.
term::ProgramOptions programOptions() {
  return {
      .alt_screen = true,
      .after_frame = trimAfterFrames(),
      .interrupt_keys = {kestu::tui::kQuitKeys.begin(), kestu::tui::kQuitKeys.end()},
      .interrupt = [] { exec::CancelAll(); },
  };
}

constexpr const char* kUsage =
    "usage: kestu [--interval=SECONDS] [--once [--width=N] | --json] [-h | --help]\n"
    "             [-V | --version]\n"
    "\n"
    "A full-screen monitor of this host's DCUs and the processes that use them, redrawn once a\n"
    "second from the DCU driver's hy-smi (found on PATH). It needs a terminal at least 94\n"
    "columns wide. Keys: h help, q or ctrl+c quit.\n"
    "\n"
    "  --interval=SECONDS  redraw every SECONDS (at least 0.5; default 1)\n"
    "  --once              print one frame to standard output and exit, without the full\n"
    "                      screen: for a bug report or a terminal that is not interactive\n"
    "  --width=N           the width of that frame (at least 94; default the terminal's,\n"
    "                      else 120)\n"
    "  --json              print one snapshot of the devices and their processes as JSON\n"
    "                      and exit (docs/json.md)\n"
    "  -h, --help          print this help and exit\n"
    "  -V, --version       print the version and exit\n";

enum class Action { Run, Help, Version, Once, Json };

struct Args {
  Action action = Action::Run;
  std::optional<int64_t> width;
  std::chrono::milliseconds interval{std::chrono::seconds(1)};
};

constexpr int64_t kMinWidth = 94;
constexpr int64_t kOnceWidth = 120;

std::string badArgument(std::string_view what) {
  return "kestu: " + std::string(what) + " (kestu --help lists the arguments)";
}

// `--name=value` or `--name value`: the value, taking the next argument in the second form.
std::optional<std::string_view> valueOf(std::string_view name, int argc, char** argv, int& i) {
  const std::string_view arg = argv[i];
  if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')
    return arg.substr(name.size() + 1);
  if (arg == name && i + 1 < argc) return std::string_view(argv[++i]);
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> parseInterval(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double seconds = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(seconds) || seconds < 0.5 ||
      seconds > 86400)
    return std::nullopt;
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// What the arguments ask for, or the line that says what is wrong with them.
std::expected<Args, std::string> parseArgs(int argc, char** argv) {
  Args args;
  bool help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      help = true;
    } else if (arg == "-V" || arg == "--version") {
      version = true;
    } else if (arg == "--once" || arg == "--json") {
      const Action a = arg == "--once" ? Action::Once : Action::Json;
      if (args.action != Action::Run && args.action != a)
        return std::unexpected(badArgument("--once and --json exclude each other"));
      args.action = a;
    } else if (auto interval = valueOf("--interval", argc, argv, i)) {
      auto period = parseInterval(*interval);
      if (!period)
        return std::unexpected(
            badArgument("--interval takes a number of seconds, at least 0.5, not \"" +
                        kestu::text::Sanitize(*interval) + "\""));
      args.interval = *period;
    } else if (auto width = valueOf("--width", argc, argv, i)) {
      auto n = kestu::text::ParseInt64(*width);
      if (!n || *n < kMinWidth || *n > 10000)
        return std::unexpected(
            badArgument("--width takes a number of columns, at least 94, not \"" +
                        kestu::text::Sanitize(*width) + "\""));
      args.width = *n;
    } else {
      return std::unexpected(
          badArgument("unknown argument \"" + kestu::text::Sanitize(arg) + "\""));
    }
  }
  if (args.width && args.action != Action::Once)
    return std::unexpected(badArgument("--width is the width of the frame of --once"));
  if (help)
    args.action = Action::Help;
  else if (version)
    args.action = Action::Version;
  return args;
}

// The width of the frame --once prints: asked for, or the terminal's, or a common one.
int64_t onceWidth(const Args& args) {
  if (args.width) return *args.width;
  for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
    if (auto size = term::TerminalSize(fd); size && size->width > 0) return size->width;
  }
  return kOnceWidth;
}

// One frame as the screen would draw it first, the whole of it, on standard output.
int printOnce(const Args& args) {
  const int64_t width = onceWidth(args);
  if (width < kMinWidth) {
    logLine(kestu::tui::NarrowTerminalProblem(width));
    return 1;
  }
  auto model = kestu::tui::NewModelMain(width, 0);
  model->StartNow();
  if (const auto& problem = model->StartProblem()) {
    logLine(*problem);
    return 1;
  }
  std::fputs(model->View().c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int printJson() {
  const auto snapshot = kestu::backend::ReadSnapshot();
  if (!snapshot.versions) {
    logLine(kestu::tui::DeviceToolProblem(kestu::utils::LocateCmd("hy-smi"),
                                          "its version query failed"));
    return 1;
  }
  const std::string text =
      kestu::backend::SnapshotText(kestu::backend::SnapshotJson(snapshot, kestu::kVersion));
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = parseArgs(argc, argv);
  if (!args) {
    std::fprintf(stderr, "%s\n", args.error().c_str());
    return 2;
  }
  if (args->action == Action::Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args->action == Action::Version) {
    std::printf("kestu %s\n", kestu::kVersion);
    return 0;
  }
  if (args->action == Action::Once || args->action == Action::Json) {
    std::signal(SIGPIPE, SIG_IGN);
    startPackages();
    StopPackagesOnExit stopPackages;
    return args->action == Action::Once ? printOnce(*args) : printJson();
  }
  if (::isatty(STDOUT_FILENO) == 0) {
    logLine(
        "kestu needs a terminal: its standard output is not one. For one snapshot as text, "
        "run kestu --once");
    return 1;
  }

  setAllocatorPolicy();
  // A peer that closes a pipe or socket must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  startPackages();
  StopPackagesOnExit stopPackages;

  auto size = term::TerminalSize(STDOUT_FILENO);
  if (!size) {
    logLine("error get terminal size: " + size.error());
    return 1;
  }

  int signal = 0;
  std::optional<std::string> problem;
  {
    auto model = kestu::tui::NewModelMain(size->width, size->height);
    model->SetInterval(args->interval);
    term::Program program(*model, programOptions());
    auto ran = program.Run();
    if (!ran) {
      logLine("error create program; " + ran.error());
      return 1;
    }
    signal = program.TerminatingSignal();
    problem = model->StartProblem();
  }
  if (signal != 0) {
    // Ended from outside: die of the same signal, now that the terminal is restored.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  // A start cut short by the user's own quit never gets its result, so sets no problem.
  if (problem) {
    // Written only now, on the normal screen, so that it stays in view.
    logLine(*problem);
    return 1;
  }
  return 0;
}
