// kestu: a full-screen monitor of the host's DCUs and the processes that use them.

#include "cmd/kestu/backend/main.h"

#include <malloc.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/utils.h"
#include "docker/find.h"
#include "gpu/hysmi.h"
#include "kestu/version.h"
#include "lib/exec/exec.h"
#include "lib/term/program.h"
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

// The allocator policy, all of it: set before any thread exists, and run after every frame.
void setAllocatorPolicy() {
  // Every refresh starts short-lived tasks; one shared heap keeps each of them from growing an
  // arena of its own, which would outweigh all the data the program holds.
  mallopt(M_ARENA_MAX, 1);
  // A tool that floods its output needs a large buffer once; with a fixed threshold such
  // buffers live in their own mappings and go back to the system when freed, instead of
  // staying in the heap for the rest of the run.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

// Hands the pages that a frame's short-lived buffers left free back to the system, so that a
// long run's resident memory follows what it holds rather than what fragmentation left.
void afterFrame() { malloc_trim(0); }

// A quit key, a terminating signal or the end of the program may find tool runs under way:
// the program is ending, so they are ended rather than waited for.
term::ProgramOptions programOptions() {
  return {
      .alt_screen = true,
      .after_frame = afterFrame,
      .interrupt_keys = {kestu::tui::kQuitKeys.begin(), kestu::tui::kQuitKeys.end()},
      .interrupt = [] { exec::CancelAll(); },
  };
}

constexpr const char* kUsage =
    "usage: kestu [-h | --help] [-V | --version]\n"
    "\n"
    "A full-screen monitor of this host's DCUs and the processes that use them, redrawn once a\n"
    "second from the DCU driver's hy-smi (found on PATH). It needs a terminal at least 94\n"
    "columns wide. Keys: h help, q or ctrl+c quit.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n";

enum class Action { Run, Help, Version };

// The action the arguments ask for, or the line that says what is wrong with them.
std::expected<Action, std::string> parseArgs(int argc, char** argv) {
  Action action = Action::Run;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      action = Action::Help;
    } else if (arg == "-V" || arg == "--version") {
      if (action == Action::Run) action = Action::Version;
    } else {
      return std::unexpected("kestu: unknown argument \"" + kestu::text::Sanitize(arg) +
                             "\" (kestu --help lists the arguments)");
    }
  }
  return action;
}

}  // namespace

int main(int argc, char** argv) {
  auto action = parseArgs(argc, argv);
  if (!action) {
    std::fprintf(stderr, "%s\n", action.error().c_str());
    return 2;
  }
  if (*action == Action::Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (*action == Action::Version) {
    std::printf("kestu %s\n", kestu::kVersion);
    return 0;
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
