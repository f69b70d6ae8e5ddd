#pragma once

// For tests: what a terminal shows after the bytes the renderer writes. Follows the few
// sequences the renderer uses (cursor position, cursor forward, erase line, clear screen);
// other escape sequences and colours are skipped, characters land at the cursor.

#include <string>
#include <string_view>
#include <vector>

#include "lib/style/segment.h"

namespace kestu::term::testing {

class ScreenReplay {
 public:
  ScreenReplay(int width, int height)
      : width_(width), rows_(static_cast<size_t>(height), Row(static_cast<size_t>(width), " ")) {}

  void Feed(std::string_view bytes) {
    style::detail::Segmenter seg(bytes);
    while (!seg.Done()) {
      const style::detail::Piece p = seg.Next();
      if (p.escape) {
        Escape(p.bytes);
      } else {
        Put(p.bytes, p.width);
      }
    }
  }

  // The rows without trailing spaces, joined by newlines.
  std::string Text() const {
    std::string out;
    for (size_t r = 0; r < rows_.size(); ++r) {
      std::string line;
      for (const std::string& cell : rows_[r]) line += cell;
      line.erase(line.find_last_not_of(' ') + 1);
      if (r > 0) out += '\n';
      out += line;
    }
    return out;
  }

 private:
  using Row = std::vector<std::string>;  // one text per column; "" continues a wide character

  static int Number(std::string_view s, int fallback) {
    if (s.empty()) return fallback;
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
  }

  void Escape(std::string_view e) {
    if (e.size() < 3 || e[1] != '[') return;
    const std::string_view params = e.substr(2, e.size() - 3);
    switch (e.back()) {
      case 'H': {
        const size_t semi = params.find(';');
        row_ = Number(params.substr(0, semi), 1) - 1;
        col_ = semi == std::string_view::npos ? 0 : Number(params.substr(semi + 1), 1) - 1;
        break;
      }
      case 'C':
        col_ = std::min(width_ - 1, col_ + Number(params, 1));
        break;
      case 'K':
        if (InRow()) {
          for (int c = col_; c < width_; ++c)
            rows_[static_cast<size_t>(row_)][static_cast<size_t>(c)] = " ";
        }
        break;
      case 'J':
        if (params == "2") {
          for (Row& r : rows_) r.assign(static_cast<size_t>(width_), " ");
        }
        break;
      default:
        break;
    }
  }

  void Put(std::string_view text, int width) {
    if (text == "\r") col_ = 0;
    if (text == "\n") ++row_;
    if (width <= 0 || !InRow() || col_ + width > width_) return;
    Row& r = rows_[static_cast<size_t>(row_)];
    // Writing over either half of a wide character blanks its other half.
    if (r[static_cast<size_t>(col_)].empty() && col_ > 0) r[static_cast<size_t>(col_) - 1] = " ";
    const size_t end = static_cast<size_t>(col_ + width);
    if (end < r.size() && r[end].empty()) r[end] = " ";
    r[static_cast<size_t>(col_)] = std::string(text);
    for (int k = 1; k < width; ++k) r[static_cast<size_t>(col_ + k)] = "";
    col_ = std::min(width_ - 1, col_ + width);
  }

  bool InRow() const { return row_ >= 0 && row_ < static_cast<int>(rows_.size()) && col_ >= 0; }

  int width_;
  std::vector<Row> rows_;
  int row_ = 0, col_ = 0;
};

}  // namespace kestu::term::testing
