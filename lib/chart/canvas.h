#pragma once

// A grid of character cells, each with its own style, rendered row by row.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/chart/braille.h"
#include "lib/chart/geometry.h"
#include "lib/style/style.h"

namespace kestu::chart {

struct Cell {
  char32_t rune = 0;  // 0: an empty cell
  style::Style style;
};

class Canvas {
 public:
  Canvas() = default;
  Canvas(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Every cell becomes empty and unstyled.
  void Clear();

  // The cell at `p`, or nothing outside the canvas.
  std::optional<Cell> At(Point p) const;

  void SetCell(Point p, const Cell& c);

  // Writes braille characters row by row with their top-left one at `offset`. A blank pattern
  // leaves its cell alone; over a braille character the dots of both are kept and the cell
  // takes `s`. Cells outside the canvas are dropped.
  void SetBrailleMerged(Point offset, const std::vector<std::vector<char32_t>>& rows,
                        const style::Style& s);
  // The same with the characters of every cell of `grid`.
  void SetBrailleMerged(Point offset, const BrailleGrid& grid, const style::Style& s);

  // Writes the code points of `text` one cell each from `p` to the right.
  void SetString(Point p, std::string_view text, const style::Style& s);

  // Every cell rendered with its style (a space for an empty cell), rows joined by newlines.
  std::string View() const;

 private:
  // A cell as stored: its rune and the index of its style in styles_. A style is large and
  // a chart uses only a few, so each is kept once.
  struct Slot {
    char32_t rune = 0;
    uint32_t style = 0;
  };

  Slot* SlotAt(Point p);
  // Merges one braille character into its cell; `style` is looked up on the first one drawn.
  void MergeBraille(Point p, char32_t r, const style::Style& s, std::optional<uint32_t>& style);
  uint32_t StyleIndex(const style::Style& s);

  int width_ = 0;
  int height_ = 0;
  std::vector<Slot> slots_;
  std::vector<style::Style> styles_{style::Style()};  // [0]: unstyled
};

// The UTF-8 encoding of one code point.
std::string EncodeRune(char32_t r);
// The same written into `out`; returns the number of bytes, 1 to 4.
size_t EncodeRune(char32_t r, char out[4]);

}  // namespace kestu::chart
