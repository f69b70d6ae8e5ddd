#pragma once

// Runs a program as a child process and captures what it prints. No shell is involved: the
// arguments reach the program as separate words. Standard input is the null device; the
// environment and the working directory are inherited. Safe to call from several threads.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::exec {

enum class Capture {
  StdoutOnly,  // standard error is collected apart, in Output::stderr_text
  Merged,      // standard output and standard error share one pipe, in the order written
};

// What the children of the runs that share it cost: how many were started and the CPU time,
// user and system, of each and of the processes it waited for. Safe from several threads.
class ChildUsage {
 public:
  void Add(double cpu_seconds);
  uint64_t Runs() const { return runs_.load(std::memory_order_relaxed); }
  double CpuSeconds() const;

 private:
  std::atomic<uint64_t> runs_{0};
  std::atomic<uint64_t> cpu_micros_{0};
};

// Ends the runs started with it, as CancelAll ends every run, once Cancel is called: for a
// group of runs that one failure makes pointless. Cancel is safe from any thread; a canceller
// must outlive the runs that use it.
class Canceller {
 public:
  Canceller();
  ~Canceller();
  Canceller(const Canceller&) = delete;
  Canceller& operator=(const Canceller&) = delete;

  void Cancel();
  bool Cancelled() const;
  // Polls readable once cancelled; -1 when no descriptor could be made, and runs then notice
  // the cancel only between their waits.
  int Fd() const { return fd_; }

 private:
  int fd_;
  std::atomic<bool> cancelled_{false};
};

struct Options {
  Capture capture = Capture::StdoutOnly;
  // Null, or the canceller whose Cancel ends this run.
  const Canceller* cancel = nullptr;
  // The child is killed (SIGKILL) and reaped when it runs longer than this.
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
  // Output beyond this many bytes (both streams together) kills the child and fails the run.
  std::size_t max_output = std::size_t{64} << 20;
  // When set, told of every child this run started, once it is reaped, however the run ends.
  ChildUsage* usage = nullptr;
};

struct Output {
  std::string stdout_text;
  std::string stderr_text;  // always empty with Capture::Merged
};

// Runs argv[0] (looked up on PATH unless it holds a "/") with the arguments argv[1..]. Fails,
// dropping whatever was printed, when the program can't be started, exits with a non-zero
// status, is killed by a signal, runs past the time-out or prints more than max_output. A
// non-zero exit status is followed by the last line of standard error when that was collected
// apart ("exit status 2: tool: no such device").
std::expected<Output, std::string> Run(const std::vector<std::string>& argv,
                                       const Options& options = {});

// Ends every run in progress as its time-out would (the child's process group killed and
// reaped, the run failed with "cancelled") and fails every later run at once: for a program
// that is ending and must not wait for its tools. Safe from any thread; cannot be undone.
void CancelAll();

// A file found by FindCommand, and whether this user may run it.
struct FoundCommand {
  std::string path;
  bool runnable = false;
};

// The search of a command search path: the directories of `dirs`, separated by ":" (an empty
// one is the working directory, giving the bare name), for a regular file called `name` with
// an execute bit set. The first that this user may run, else the first that only others may
// run, else none. Its path is the directory and the name joined with "/".
std::optional<FoundCommand> FindCommand(std::string_view name, std::string_view dirs);

// Whether `path` names a regular file that this user may run; else why not, in words.
std::expected<void, std::string> CheckRunnable(const std::string& path);

// The path of the first executable regular file called `name` in the directories of PATH; a
// name that holds a "/" is checked and returned as it is. A file on PATH that only others may
// run fails with "permission denied", naming it.
std::expected<std::string, std::string> LookPath(std::string_view name);

}  // namespace kestu::exec
