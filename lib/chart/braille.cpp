#include "lib/chart/braille.h"

#include <cmath>

#include "lib/chart/line.h"

namespace kestu::chart {
namespace {

// Bits of the dots of one cell, by column and by row within the cell.
constexpr uint8_t kDotBits[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

// Dot coordinates are kept far inside int so that line arithmetic cannot overflow.
constexpr double kDotLimit = 1 << 28;

int RoundToDot(double v) {
  const double r = std::round(v);  // halves away from zero
  if (r > kDotLimit) return static_cast<int>(kDotLimit);
  if (r < -kDotLimit) return static_cast<int>(-kDotLimit);
  return static_cast<int>(r);
}

}  // namespace

BrailleGrid::BrailleGrid(int w, int h, double min_x, double max_x, double min_y, double max_y)
    : cell_w_(w > 0 ? w : 0),
      cell_h_(h > 0 ? h : 0),
      min_x_(min_x),
      max_x_(max_x),
      min_y_(min_y),
      max_y_(max_y),
      cells_(static_cast<size_t>(cell_w_) * cell_h_, 0) {}

std::optional<Point> BrailleGrid::GridPoint(Float64Point p) const {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  const double span_x = max_x_ - min_x_, span_y = max_y_ - min_y_;
  const double dx = cell_w_ > 0 && span_x > 0 ? (p.x - min_x_) * (2 * cell_w_ - 1) / span_x : 0;
  const double dy = cell_h_ > 0 && span_y > 0 ? (p.y - min_y_) * (4 * cell_h_ - 1) / span_y : 0;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  return Point{RoundToDot(dx), 4 * cell_h_ - 1 - RoundToDot(dy)};
}

bool BrailleGrid::Contains(Point dot) const {
  return dot.x >= 0 && dot.y >= 0 && dot.x < DotWidth() && dot.y < DotHeight();
}

void BrailleGrid::Set(Point dot) {
  if (!Contains(dot)) return;
  cells_[static_cast<size_t>(dot.y / 4) * cell_w_ + dot.x / 2] |= kDotBits[dot.x % 2][dot.y % 4];
}

void BrailleGrid::Line(Point a, Point b) {
  // Every dot the walk visits lies in the grid.
  ForEachLineDot(a, b, DotWidth(), DotHeight(), [this](Point dot) {
    cells_[static_cast<size_t>(dot.y / 4) * cell_w_ + dot.x / 2] |= kDotBits[dot.x % 2][dot.y % 4];
  });
}

std::vector<std::vector<char32_t>> BrailleGrid::BrailleRunes() const {
  std::vector<std::vector<char32_t>> rows(cell_h_, std::vector<char32_t>(cell_w_, kBrailleBlank));
  for (int y = 0; y < cell_h_; ++y) {
    for (int x = 0; x < cell_w_; ++x) rows[y][x] = kBrailleBlank | cells_[y * cell_w_ + x];
  }
  return rows;
}

}  // namespace kestu::chart
