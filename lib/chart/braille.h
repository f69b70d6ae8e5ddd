#pragma once

// A grid of braille dots, two wide and four high per character cell.

#include <cstdint>
#include <optional>
#include <vector>

#include "lib/chart/geometry.h"

namespace kestu::chart {

constexpr char32_t kBrailleBlank = 0x2800;

constexpr bool IsBraille(char32_t r) { return r >= 0x2800 && r <= 0x28FF; }

class BrailleGrid {
 public:
  // A grid for `w` × `h` cells onto which X in [min_x, max_x] and Y in [min_y, max_y] are mapped.
  BrailleGrid(int w, int h, double min_x, double max_x, double min_y, double max_y);

  int DotWidth() const { return 2 * cell_w_; }
  int DotHeight() const { return 4 * cell_h_; }

  // The dot of a value, rounded half away from zero, with Y growing upwards; nothing for a
  // value that is not a finite number. The dot may lie outside the grid.
  std::optional<Point> GridPoint(Float64Point p) const;

  bool Contains(Point dot) const;
  // Turns a dot on; dots outside the grid are dropped.
  void Set(Point dot);
  // Turns on every dot of the straight line from `a` to `b` (both ends included) that lies in
  // the grid: the dots of LineDots, without a list of them.
  void Line(Point a, Point b);

  // The braille character of every cell, row by row.
  std::vector<std::vector<char32_t>> BrailleRunes() const;
  // The braille character of cell (`x`, `y`), which must lie in the grid.
  char32_t RuneAt(int x, int y) const {
    return kBrailleBlank | cells_[static_cast<size_t>(y) * cell_w_ + x];
  }
  int CellWidth() const { return cell_w_; }
  int CellHeight() const { return cell_h_; }

 private:
  int cell_w_, cell_h_;
  double min_x_, max_x_, min_y_, max_y_;
  std::vector<uint8_t> cells_;  // the dot bits of each cell
};

}  // namespace kestu::chart
