#include "lib/text/syserror.h"

#include <locale.h>
#include <signal.h>
#include <string.h>

#include <array>
#include <string_view>

namespace kestu::text {

namespace {

// The "C" locale, so the texts are the same whatever locale the program runs in.
locale_t CLocale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

struct SignalEntry {
  int sig;
  std::string_view text;
};

// The C library's own descriptions, as glibc words them. It offers them only from 2.32 on
// (sigdescr_np), and strsignal is neither safe from several threads nor free of the locale.
constexpr std::array<SignalEntry, 31> kSignals{{
    {SIGHUP, "Hangup"},
    {SIGINT, "Interrupt"},
    {SIGQUIT, "Quit"},
    {SIGILL, "Illegal instruction"},
    {SIGTRAP, "Trace/breakpoint trap"},
    {SIGABRT, "Aborted"},
    {SIGBUS, "Bus error"},
    {SIGFPE, "Floating point exception"},
    {SIGKILL, "Killed"},
    {SIGUSR1, "User defined signal 1"},
    {SIGSEGV, "Segmentation fault"},
    {SIGUSR2, "User defined signal 2"},
    {SIGPIPE, "Broken pipe"},
    {SIGALRM, "Alarm clock"},
    {SIGTERM, "Terminated"},
    {SIGSTKFLT, "Stack fault"},
    {SIGCHLD, "Child exited"},
    {SIGCONT, "Continued"},
    {SIGSTOP, "Stopped (signal)"},
    {SIGTSTP, "Stopped"},
    {SIGTTIN, "Stopped (tty input)"},
    {SIGTTOU, "Stopped (tty output)"},
    {SIGURG, "Urgent I/O condition"},
    {SIGXCPU, "CPU time limit exceeded"},
    {SIGXFSZ, "File size limit exceeded"},
    {SIGVTALRM, "Virtual timer expired"},
    {SIGPROF, "Profiling timer expired"},
    {SIGWINCH, "Window changed"},
    {SIGIO, "I/O possible"},
    {SIGPWR, "Power failure"},
    {SIGSYS, "Bad system call"},
}};

}  // namespace

std::string ErrnoText(int err) {
  // strerror_l writes into no shared buffer (unlike strerror) and has been in glibc far
  // longer than strerrordesc_np, which came with 2.32.
  locale_t c = CLocale();
  if (c == static_cast<locale_t>(nullptr)) return "error " + std::to_string(err);
  std::string s = ::strerror_l(err, c);
  if (s.starts_with("Unknown error")) return "unknown error " + std::to_string(err);
  return LowerFirst(std::move(s));
}

std::optional<std::string_view> SignalDescription(int sig) {
  for (const SignalEntry& e : kSignals) {
    if (e.sig == sig) return e.text;
  }
  return std::nullopt;
}

}  // namespace kestu::text
