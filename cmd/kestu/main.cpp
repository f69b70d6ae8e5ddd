// kestu: a full-screen monitor of the host's DCUs and the processes that use them.

#include "cmd/kestu/backend/main.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/utils.h"
#include "docker/find.h"
#include "gpu/hysmi.h"
#include "lib/exec/exec.h"
#include "lib/term/program.h"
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

// A quit key or a terminating signal may wait behind a refresh whose tool hangs: the program
// is ending, so the tool runs are ended rather than waited for. `interrupted` is then set.
term::ProgramOptions programOptions(std::atomic<bool>& interrupted) {
  return {
      .alt_screen = true,
      .after_frame = afterFrame,
      .interrupt_keys = {kestu::tui::kQuitKeys.begin(), kestu::tui::kQuitKeys.end()},
      .interrupt =
          [&interrupted] {
            interrupted.store(true);
            exec::CancelAll();
          },
  };
}

}  // namespace

int main() {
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
  std::atomic<bool> interrupted{false};
  {
    auto model = kestu::tui::NewModelMain(size->width, size->height);
    term::Program program(*model, programOptions(interrupted));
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
  // A start cut short by the user's own quit is no problem to report.
  if (problem && !interrupted.load()) {
    // Written only now, on the normal screen, so that it stays in view.
    logLine(*problem);
    return 1;
  }
  return 0;
}
