/*
 * Switches a terminal to raw mode, hides its cursor and, if asked, enters the alternate screen,
 * then puts it all back. Setup steps in Open push their reversal onto undo_, which Restore runs
 * last to first. When Open fails halfway, the destructor therefore undoes just the steps already
 * taken. Raw mode and screen changes also re-arm the crash restore with the state reached so far.
 */
#include "lib/term/session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ranges>

#include "lib/term/signals.h"
#include "lib/text/syserror.h"

namespace kestu::term {
namespace {

constexpr std::string_view kAltScreenOn = "\x1b[?1049h";
constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
constexpr std::string_view kCursorHide = "\x1b[?25l";
constexpr std::string_view kCursorShow = "\x1b[?25h";
constexpr std::string_view kResetStyle = "\x1b[0m";

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A non-blocking descriptor that is full gets up to a second to accept more; after that the
    // write counts as failed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      if (poll(&out, 1, 1000) > 0) continue;
    }
    return false;
  }
  return true;
}

std::expected<std::unique_ptr<Session>, std::string> Session::Open(const ProgramOptions& options) {
  std::unique_ptr<Session> session(new Session());
  session->output_fd_ = options.output_fd;
  if (auto opened = session->OpenInput(options.input_fd); !opened) {
    return std::unexpected(opened.error());
  }
  if (auto raw = session->EnterRawMode(); !raw) return std::unexpected(raw.error());
  if (options.alt_screen) session->Show(kAltScreenOn, kAltScreenOff);
  session->Show(kCursorHide, kCursorShow);
  return session;
}

Session::~Session() { Restore(); }

std::expected<void, std::string> Session::OpenInput(int fd) {
  if (isatty(fd)) {
    input_fd_ = fd;
    return {};
  }
  int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  // Without a terminal to read from the program still runs; it just gets no keys.
  if (tty < 0) return {};
  input_fd_ = tty;
  // Pushed before the raw mode step, so the descriptor is still open when the saved settings are
  // put back through it.
  undo_.push_back([tty] { close(tty); });
  return {};
}

std::expected<void, std::string> Session::EnterRawMode() {
  if (input_fd_ < 0) return {};
  termios saved{};
  if (tcgetattr(input_fd_, &saved) != 0)
    return std::unexpected("terminal: " + text::ErrnoText(errno));
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(input_fd_, TCSANOW, &raw) != 0) {
    return std::unexpected("terminal raw mode: " + text::ErrnoText(errno));
  }
  saved_ = saved;
  int fd = input_fd_;
  undo_.push_back([fd, saved] { tcsetattr(fd, TCSANOW, &saved); });
  ArmCrash();
  return {};
}

void Session::Show(std::string_view on, std::string_view off) {
  WriteAll(output_fd_, on);
  // Put in front to match the reverse order of undo_: with both screen steps done the bytes are
  // cursor show, then alternate screen off.
  restore_bytes_.insert(0, off);
  // Keeps only a view of `off`, so its characters must outlive the session, as the literals above
  // do.
  undo_.push_back([this, off] {
    if (!gone_) WriteAll(output_fd_, off);
  });
  ArmCrash();
}

void Session::ArmCrash() const {
  std::string bytes = std::string(kResetStyle) + restore_bytes_;
  ArmCrashRestore(output_fd_, bytes, input_fd_, saved_ ? &*saved_ : nullptr);
}

// Clearing undo_ makes a second call harmless. Once gone_ is set nothing is written, but settings
// are still reset and the descriptor closed.
void Session::Restore() {
  DisarmCrashRestore();
  if (!undo_.empty() && !gone_) WriteAll(output_fd_, kResetStyle);
  for (auto& step : std::views::reverse(undo_)) step();
  undo_.clear();
}

}  // namespace kestu::term
