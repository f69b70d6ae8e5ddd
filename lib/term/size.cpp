/*
 * Asks the kernel for a terminal's columns and rows, and returns the errno text when the ioctl
 * fails.
 */
#include <sys/ioctl.h>

#include <cerrno>

#include "lib/term/program.h"
#include "lib/text/syserror.h"

namespace kestu::term {

std::expected<Size, std::string> TerminalSize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::unexpected(text::ErrnoText(errno));
  return Size{ws.ws_col, ws.ws_row};
}

}  // namespace kestu::term
