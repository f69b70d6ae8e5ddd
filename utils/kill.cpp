#include "utils/kill.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "lib/procfs/process.h"
#include "lib/text/syserror.h"

namespace kestu::utils {

const std::array<SignalChoice, 6> kSignalChoices = {{
    {"TERM", SIGTERM},
    {"KILL", SIGKILL},
    {"INT", SIGINT},
    {"HUP", SIGHUP},
    {"USR1", SIGUSR1},
    {"USR2", SIGUSR2},
}};

std::optional<SignalChoice> SignalByName(std::string_view name) {
  const auto* found =
      std::ranges::find_if(kSignalChoices, [&](const SignalChoice& s) { return s.name == name; });
  if (found == kSignalChoices.end()) return std::nullopt;
  return *found;
}

namespace {

// A descriptor that holds one process: signals sent through it never reach a later process
// with the same pid. -1 where the kernel has no such descriptors; the check then leaves a gap
// of a few microseconds, which plain kill(2) cannot close.
class ProcessHandle {
 public:
  explicit ProcessHandle(int32_t pid) {
#ifdef SYS_pidfd_open
    fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd_ < 0) error_ = errno;
#else
    (void)pid;
    error_ = ENOSYS;
#endif
  }
  ~ProcessHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  bool held() const { return fd_ >= 0; }
  // Why the process could not be held: ESRCH when it is gone.
  int error() const { return error_; }

  // 0, or the errno of the refusal.
  int Send(int32_t pid, int signal) const {
    int rc = -1;
#ifdef SYS_pidfd_send_signal
    if (held())
      rc = static_cast<int>(::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0));
    else
#endif
      rc = ::kill(pid, signal);
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

KillResult outcomeOf(int err, const SignalChoice& signal) {
  switch (err) {
    case 0:
      return {KillOutcome::kSent, "sent " + std::string(signal.name)};
    case EPERM:
      return {KillOutcome::kNotPermitted, "not permitted"};
    case ESRCH:
      return {KillOutcome::kAlreadyGone, "already gone"};
    default:
      return {KillOutcome::kFailed, text::ErrnoText(err)};
  }
}

}  // namespace

KillResult SendSignal(const ProcessIdentity& target, const SignalChoice& signal,
                      const procfs::Reader& reader) {
  // Held first, checked second: a process replaced before the handle was taken shows another
  // start time, and one that ends after it cannot pass its pid on to the signal.
  const ProcessHandle handle(target.pid);
  if (!handle.held() && handle.error() == ESRCH) return outcomeOf(ESRCH, signal);
  auto process = reader.Open(target.pid);
  if (!process) return outcomeOf(ESRCH, signal);
  auto started = process->StartTicks();
  if (!started) return outcomeOf(ESRCH, signal);
  if (*started != target.startTicks)
    return {KillOutcome::kOtherProcess, "now another process: nothing sent"};
  return outcomeOf(handle.Send(target.pid, signal.number), signal);
}

KillResult SendSignal(const ProcessIdentity& target, const SignalChoice& signal) {
  return SendSignal(target, signal, procfs::Reader());
}

}  // namespace kestu::utils
