#pragma once

// Splits a text into the pieces that display width is measured in: escape sequences (zero
// columns) and grapheme clusters (their display width). Used by the width, cut and wrap code.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::style::detail {

struct Piece {
  std::string_view bytes;
  int width = 0;
  bool escape = false;
};

class Segmenter {
 public:
  explicit Segmenter(std::string_view s) : s_(s) {}
  bool Done() const { return pos_ >= s_.size(); }
  // The next piece; call only when !Done().
  Piece Next();
  // The number of bytes from here on that are printable ASCII characters, each one cluster of
  // one column (the last is not followed by a byte that could join it). Taken with Skip, they
  // save a piece per character on the long ASCII stretches of a screen.
  size_t PlainRun() const;
  void Skip(size_t n) { pos_ += n; }
  // Bytes not yet segmented.
  size_t Rest() const { return s_.size() - pos_; }

 private:
  size_t EscapeEnd(size_t start) const;
  Piece Cluster();

  std::string_view s_;
  size_t pos_ = 0;
};

// Where `line` ends inside an escape sequence (a lone ESC, a CSI without its final byte, an OSC
// without its terminator), the offset that sequence starts at; npos otherwise. Whatever is
// appended to such a line would be read as the rest of the sequence.
size_t UnfinishedEscape(std::string_view line);

}  // namespace kestu::style::detail
