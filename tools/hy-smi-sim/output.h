#pragma once

// What one invocation prints: a sequence of pieces, each bound for standard output or standard
// error. The order of the pieces is the order of the writes, so a reader that merges both
// streams into one pipe sees them interleaved exactly like this.

#include <string>
#include <string_view>
#include <vector>

namespace hysmi {

struct Chunk {
  int fd = 1;
  std::string text;
};

class Output {
 public:
  void Out(std::string_view text) { append(1, text); }
  void Err(std::string_view text) { append(2, text); }

  std::vector<Chunk>& Chunks() { return chunks_; }
  const std::vector<Chunk>& Chunks() const { return chunks_; }
  size_t Size() const;

  // One write() loop per piece; returns false when a stream is gone (a closed pipe).
  bool WriteAll() const;

 private:
  void append(int fd, std::string_view text);
  std::vector<Chunk> chunks_;
};

// Writes every byte of `text` to `fd`, retrying short writes and interrupted calls.
bool WriteFully(int fd, std::string_view text);

}  // namespace hysmi
