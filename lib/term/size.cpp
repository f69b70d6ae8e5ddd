#include <sys/ioctl.h>

#include <cerrno>

#include "lib/term/program.h"
#include "lib/term/syserror.h"

namespace term {

std::expected<Size, std::string> TerminalSize(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return std::unexpected(SystemError(errno));
  return Size{ws.ws_col, ws.ws_row};
}

}  // namespace term
