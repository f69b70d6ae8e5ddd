/*
 * Turns an argument list into one escaped line of text and appends such lines to a file, creating
 * it when needed.
 */
#include "tools/hy-smi-sim/invocation_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace hysmi {

std::string LogLine(const std::vector<std::string_view>& args) {
  std::string line = "args:";
  for (std::string_view arg : args) {
    line.push_back(' ');
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not taken for control characters
    // and pass unchanged.
    for (unsigned char c : arg) {
      if (c == '\\') {
        line.append("\\\\");
      } else if (c < 0x20 || c == 0x7f) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        line.append(hex);
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
  }
  line.push_back('\n');
  return line;
}

void AppendLog(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

}  // namespace hysmi
