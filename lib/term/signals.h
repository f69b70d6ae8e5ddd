#pragma once

// Signal handling while a program runs. Requests to stop (SIGTERM, SIGHUP, SIGINT, SIGQUIT)
// and size changes (SIGWINCH) only write the signal's number to a pipe that the message loop
// watches. Crashes (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) and std::terminate give the
// terminal back at once and then go on to whatever handled them before.

#include <termios.h>

#include <expected>
#include <string>
#include <string_view>

namespace kestu::term {

// Installs the handlers for its lifetime; the previous ones come back on destruction. Only one
// may exist at a time.
class SignalHandlers {
 public:
  static std::expected<void, std::string> Install();
  static void Uninstall();
  // The end of the pipe to poll; each byte read from it is a signal number.
  static int ReadFd();
};

// What a crash handler writes and sets to give the terminal back. Everything is copied into
// static storage so that the handler needs no allocation and no lock.
void ArmCrashRestore(int output_fd, std::string_view bytes, int tty_fd, const termios* saved);
// After this a crash leaves the terminal alone (it has been restored already).
void DisarmCrashRestore();

}  // namespace kestu::term
