#include "lib/term/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "lib/text/syserror.h"

namespace kestu::term {
namespace {

constexpr std::array kLoopSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH};
constexpr std::array kCrashSignals = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The state a crash handler may touch. The handler reads the plain fields only after it has
// taken `armed`; ArmCrashRestore clears `armed` before it writes them and sets it after.
struct CrashRestore {
  std::atomic<bool> armed{false};
  int output_fd = -1;
  int tty_fd = -1;
  bool has_termios = false;
  termios saved{};
  char bytes[128] = {};
  size_t length = 0;
};

CrashRestore crash_restore;
std::atomic<int> signal_write_fd{-1};
int signal_read_fd = -1;
struct sigaction previous[NSIG];
std::terminate_handler previous_terminate = nullptr;

// Async-signal-safe: write() and tcsetattr() only, and only once.
void RestoreFromCrash() {
  if (!crash_restore.armed.exchange(false)) return;
  size_t done = 0;
  while (done < crash_restore.length) {
    ssize_t n =
        write(crash_restore.output_fd, crash_restore.bytes + done, crash_restore.length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (crash_restore.has_termios) tcsetattr(crash_restore.tty_fd, TCSANOW, &crash_restore.saved);
}

// Async-signal-safe: one write to a non-blocking pipe.
void OnStopSignal(int sig) {
  int saved_errno = errno;
  int fd = signal_write_fd.load();
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
  errno = saved_errno;
}

bool IsHardwareFault(int sig, const siginfo_t* info) {
  return sig != SIGABRT && info != nullptr && info->si_code > 0;
}

void OnCrashSignal(int sig, siginfo_t* info, void*) {
  RestoreFromCrash();
  // Hand the signal to the previous handler (the default, a sanitizer's or a debugger's) so
  // that core dumps and reports still happen. A fault raised by the processor repeats by
  // itself when this handler returns, with its original details.
  sigaction(sig, &previous[sig], nullptr);
  if (!IsHardwareFault(sig, info)) raise(sig);
}

void OnTerminate() {
  RestoreFromCrash();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

std::expected<void, std::string> OpenPipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    return std::unexpected("signal pipe: " + text::ErrnoText(errno));
  }
  signal_read_fd = fds[0];
  signal_write_fd.store(fds[1]);
  return {};
}

void ClosePipe() {
  int fd = signal_write_fd.exchange(-1);
  if (fd >= 0) close(fd);
  if (signal_read_fd >= 0) close(signal_read_fd);
  signal_read_fd = -1;
}

void Handle(int sig, bool crash) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  if (crash) {
    action.sa_sigaction = OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  } else {
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
  }
  sigaction(sig, &action, &previous[sig]);
}

}  // namespace

std::expected<void, std::string> SignalHandlers::Install() {
  if (auto opened = OpenPipe(); !opened) return opened;
  for (int sig : kLoopSignals) Handle(sig, false);
  for (int sig : kCrashSignals) Handle(sig, true);
  previous_terminate = std::set_terminate(OnTerminate);
  return {};
}

void SignalHandlers::Uninstall() {
  std::set_terminate(previous_terminate);
  for (int sig : kCrashSignals) sigaction(sig, &previous[sig], nullptr);
  for (int sig : kLoopSignals) sigaction(sig, &previous[sig], nullptr);
  ClosePipe();
}

int SignalHandlers::ReadFd() { return signal_read_fd; }

void ArmCrashRestore(int output_fd, std::string_view bytes, int tty_fd, const termios* saved) {
  crash_restore.armed.store(false);
  crash_restore.output_fd = output_fd;
  crash_restore.length = std::min(bytes.size(), sizeof crash_restore.bytes);
  std::memcpy(crash_restore.bytes, bytes.data(), crash_restore.length);
  crash_restore.tty_fd = tty_fd;
  crash_restore.has_termios = saved != nullptr;
  if (saved != nullptr) crash_restore.saved = *saved;
  crash_restore.armed.store(true);
}

void DisarmCrashRestore() { crash_restore.armed.store(false); }

}  // namespace kestu::term
