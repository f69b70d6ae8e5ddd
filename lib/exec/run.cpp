#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>

#include "lib/exec/cancel.h"
#include "lib/exec/errors.h"
#include "lib/exec/exec.h"
#include "lib/exec/spawn_closefrom.h"

extern char** environ;

namespace kestu::exec {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  bool Open() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close-on-exec, so a pipe never leaks into a child started by another thread. Ends
// are kept above the standard descriptors so the child's dup2 calls can't clobber each other
// when this process runs with one of 0, 1 or 2 closed.
std::expected<Pipe, std::string> MakePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected("exec: pipe: " + ErrnoText(errno));
  Pipe p{Fd(ends[0]), Fd(ends[1])};
  for (Fd* end : {&p.read, &p.write}) {
    if (end->Get() > 2) continue;
    int moved = ::fcntl(end->Get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::unexpected("exec: pipe: " + ErrnoText(errno));
    *end = Fd(moved);
  }
  return p;
}

// The signals whose action the child gets back to the default, so that one this process
// ignores (SIGPIPE) is not ignored by the tool too: every signal a handler can be set for.
// Not SIGKILL or SIGSTOP, nor the C library's own signals below SIGRTMIN, nor the numbers
// past the last signal that sigfillset also sets: an older glibc (2.17's) sets each signal of
// the set in the child and ends it with status 127 at the first that cannot be set.
sigset_t CatchableSignals() {
  // glibc's sigemptyset clears only the kernel's 64 signals of its 1024-bit set; an older
  // glibc reads one bit past them, so the rest must be zero too.
  sigset_t set{};
  sigemptyset(&set);
  auto add = [&set](int sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&set, sig);
  };
  for (int sig = 1; sig < 32; ++sig) add(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) add(sig);
  return set;
}

class SpawnSetup {
 public:
  SpawnSetup(int out_fd, int err_fd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions_, err_fd, 2);
    // Descriptors opened elsewhere without close-on-exec must not reach the tool either.
    AddCloseFrom(&actions_, 3);
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    const sigset_t defaults = CatchableSignals();
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // Its own process group, so a time-out also kills whatever the child started.
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

std::expected<pid_t, std::string> Spawn(const std::string& path,
                                        const std::vector<std::string>& argv, int out_fd,
                                        int err_fd) {
  SpawnSetup setup(out_fd, err_fd);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, path.c_str(), setup.Actions(), setup.Attr(), args.data(), environ);
  if (rc != 0) return std::unexpected("exec: \"" + argv[0] + "\": " + ErrnoText(rc));
  return pid;
}

std::string DurationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
  return std::to_string(d.count()) + "ms";
}

std::string SignalName(int sig) {
  auto description = text::SignalDescription(sig);
  std::string s = description ? std::string(*description) : "signal " + std::to_string(sig);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::expected<void, std::string> StatusError(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status))
    return std::unexpected("exit status " + std::to_string(WEXITSTATUS(status)));
  if (WIFSIGNALED(status)) return std::unexpected("signal: " + SignalName(WTERMSIG(status)));
  return std::unexpected("exit status unknown");
}

// The last line a failed tool wrote on its own standard error, where it says why it failed;
// cut to a length that fits one message. Empty when it wrote nothing there.
std::string LastWords(std::string_view err) {
  constexpr size_t kMost = 200;
  while (!err.empty() && std::isspace(static_cast<unsigned char>(err.back())) != 0)
    err.remove_suffix(1);
  if (auto nl = err.rfind('\n'); nl != std::string_view::npos) err.remove_prefix(nl + 1);
  while (!err.empty() && std::isspace(static_cast<unsigned char>(err.front())) != 0)
    err.remove_prefix(1);
  if (err.size() > kMost) return std::string(err.substr(0, kMost)) + "...";
  return std::string(err);
}

double CpuSeconds(const rusage& usage) {
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int WaitBlocking(pid_t pid, rusage& usage) {
  int status = 0;
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  return status;
}

// One started child: its pipes, and the wait for it that honours the deadline. Its exit is
// noticed first and the child reaped last: until it is reaped its pid, and so its process
// group's id, cannot name another process, so the kills of a failed run hit only what this
// run started.
class Child {
 public:
  Child(pid_t pid, Fd out, Fd err, const Options& options)
      : pid_(pid), deadline_(Clock::now() + options.timeout), options_(options) {
    streams_[0] = {std::move(out), &output_.stdout_text};
    streams_[1] = {std::move(err), &output_.stderr_text};
    // Without a pidfd (old kernels) the exit is polled once the pipes are closed.
    pidfd_ = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { KillAndReap(); }

  std::expected<Output, std::string> Wait() {
    while (StreamsOpen() || !exited_) {
      if (Cancelled() || (options_.cancel != nullptr && options_.cancel->Cancelled()))
        return Fail("cancelled");
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) return Fail("timed out after " + DurationText(options_.timeout));
      if (auto polled = PollOnce(left); !polled) return Fail(std::move(polled.error()));
    }
    Reap();
    if (auto st = StatusError(status_); !st) {
      // Standard error collected apart is the tool's own word on the failure; a merged pipe's
      // last line could as well be output.
      const std::string why = LastWords(output_.stderr_text);
      return std::unexpected(why.empty() ? st.error() : st.error() + ": " + why);
    }
    return std::move(output_);
  }

 private:
  struct Stream {
    Fd fd;
    std::string* sink = nullptr;
  };

  bool StreamsOpen() const { return streams_[0].fd.Open() || streams_[1].fd.Open(); }

  std::expected<Output, std::string> Fail(std::string why) {
    KillAndReap();
    return std::unexpected(std::move(why));
  }

  // A reaped pid is never signalled: it may belong to another process by now.
  void KillAndReap() {
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    Reap();
  }

  void Reap() {
    if (reaped_) return;
    rusage usage{};
    status_ = WaitBlocking(pid_, usage);
    Reaped(usage);
  }

  void Reaped(const rusage& usage) {
    exited_ = reaped_ = true;
    if (options_.usage != nullptr) options_.usage->Add(CpuSeconds(usage));
  }

  // Waits for output or the exit for at most `left`; fails when the output grew too large or
  // poll itself failed.
  std::expected<void, std::string> PollOnce(std::chrono::milliseconds left) {
    std::array<pollfd, 5> fds{};
    std::array<Stream*, 5> owners{};
    nfds_t n = 0;
    for (Stream& s : streams_) {
      if (!s.fd.Open()) continue;
      owners[n] = &s;
      fds[n++] = {s.fd.Get(), POLLIN, 0};
    }
    bool watch_exit = !exited_ && pidfd_.Open();
    if (watch_exit) fds[n++] = {pidfd_.Get(), POLLIN, 0};
    if (n == 0) {
      // No pidfd and no pipes left: check for the exit every few milliseconds.
      PollExit(std::min(left, std::chrono::milliseconds(5)));
      return {};
    }
    // Wakes the wait when every run is cancelled; the loop in Wait then fails this one.
    const nfds_t cancel = n;
    if (CancelFd() >= 0) fds[n++] = {CancelFd(), POLLIN, 0};
    if (options_.cancel != nullptr && options_.cancel->Fd() >= 0)
      fds[n++] = {options_.cancel->Fd(), POLLIN, 0};
    int ready = ::poll(fds.data(), n, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    // A time-out or an interruption: the caller checks the deadline.
    if (ready == 0 || (ready < 0 && errno == EINTR)) return {};
    if (ready < 0) return std::unexpected("poll: " + ErrnoText(errno));
    for (nfds_t i = 0; i < cancel; ++i) {
      if (fds[i].revents == 0) continue;
      if (owners[i] == nullptr) {
        exited_ = true;  // reaped once the pipes are done, or by KillAndReap
      } else if (!Drain(*owners[i])) {
        return std::unexpected("output exceeds " + std::to_string(options_.max_output) + " bytes");
      }
    }
    return {};
  }

  void PollExit(std::chrono::milliseconds pause) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      status_ = status;
      Reaped(usage);
      return;
    }
    std::this_thread::sleep_for(pause);
  }

  // Reads straight into the sink's room: a stack buffer as large as a pipe's would stay
  // resident on every pooled thread that ever ran a tool.
  bool Drain(Stream& s) {
    constexpr size_t kChunk = 16384;
    const size_t before = s.sink->size();
    ssize_t got = 0;
    s.sink->resize_and_overwrite(before + kChunk, [&](char* data, size_t) {
      got = ::read(s.fd.Get(), data + before, kChunk);
      return before + static_cast<size_t>(std::max<ssize_t>(got, 0));
    });
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) {
      s.fd.Reset();
      return true;
    }
    total_ += static_cast<size_t>(got);
    return total_ <= options_.max_output;
  }

  pid_t pid_;
  Clock::time_point deadline_;
  const Options& options_;
  std::array<Stream, 2> streams_;
  Fd pidfd_;
  Output output_;
  size_t total_ = 0;
  int status_ = 0;
  bool exited_ = false;  // the exit was seen; the child is a zombie until reaped
  bool reaped_ = false;
};

}  // namespace

void ChildUsage::Add(double cpu_seconds) {
  runs_.fetch_add(1, std::memory_order_relaxed);
  cpu_micros_.fetch_add(static_cast<uint64_t>(std::llround(cpu_seconds * 1e6)),
                        std::memory_order_relaxed);
}

double ChildUsage::CpuSeconds() const {
  return static_cast<double>(cpu_micros_.load(std::memory_order_relaxed)) / 1e6;
}

std::expected<Output, std::string> Run(const std::vector<std::string>& argv,
                                       const Options& options) {
  if (argv.empty()) return std::unexpected("exec: no command");
  if (Cancelled() || (options.cancel != nullptr && options.cancel->Cancelled()))
    return std::unexpected("cancelled");
  auto path = LookPath(argv[0]);
  if (!path) return std::unexpected(path.error());
  auto out = MakePipe();
  if (!out) return std::unexpected(out.error());
  Pipe err;
  if (options.capture == Capture::StdoutOnly) {
    auto p = MakePipe();
    if (!p) return std::unexpected(p.error());
    err = std::move(*p);
  }
  int err_write = options.capture == Capture::Merged ? out->write.Get() : err.write.Get();
  auto pid = Spawn(*path, argv, out->write.Get(), err_write);
  if (!pid) return std::unexpected(pid.error());
  // Our copies of the write ends must go, or the pipes never report the end of the output.
  out->write.Reset();
  err.write.Reset();
  Child child(*pid, std::move(out->read), std::move(err.read), options);
  return child.Wait();
}

}  // namespace kestu::exec
