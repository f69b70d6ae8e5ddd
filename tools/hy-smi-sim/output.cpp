/*
 * Gathers text in call order and writes the pieces in that same order, stopping at the first write
 * that fails for a reason other than an interruption.
 */
#include "tools/hy-smi-sim/output.h"

#include <unistd.h>

#include <cerrno>

namespace hysmi {

void Output::append(int fd, std::string_view text) {
  if (text.empty()) return;
  // A new chunk starts only when the descriptor changes: Out, Out, Err, Out gives three chunks.
  if (chunks_.empty() || chunks_.back().fd != fd) chunks_.push_back(Chunk{fd, {}});
  chunks_.back().text.append(text);
}

size_t Output::Size() const {
  size_t n = 0;
  for (const Chunk& c : chunks_) n += c.text.size();
  return n;
}

bool Output::WriteAll() const {
  for (const Chunk& c : chunks_) {
    if (!WriteFully(c.fd, c.text)) return false;
  }
  return true;
}

bool WriteFully(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace hysmi
