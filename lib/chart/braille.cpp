#include "lib/chart/braille.h"

#include <cmath>

namespace chart {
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

BrailleGrid::BrailleGrid(int w, int h, double minX, double maxX, double minY, double maxY)
    : cellW_(w > 0 ? w : 0),
      cellH_(h > 0 ? h : 0),
      minX_(minX),
      maxX_(maxX),
      minY_(minY),
      maxY_(maxY),
      cells_(static_cast<size_t>(cellW_) * cellH_, 0) {}

std::optional<Point> BrailleGrid::GridPoint(Float64Point p) const {
  if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return std::nullopt;
  const double spanX = maxX_ - minX_, spanY = maxY_ - minY_;
  const double dx = cellW_ > 0 && spanX > 0 ? (p.X - minX_) * (2 * cellW_ - 1) / spanX : 0;
  const double dy = cellH_ > 0 && spanY > 0 ? (p.Y - minY_) * (4 * cellH_ - 1) / spanY : 0;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  return Point{RoundToDot(dx), 4 * cellH_ - 1 - RoundToDot(dy)};
}

bool BrailleGrid::Contains(Point dot) const {
  return dot.X >= 0 && dot.Y >= 0 && dot.X < DotWidth() && dot.Y < DotHeight();
}

void BrailleGrid::Set(Point dot) {
  if (!Contains(dot)) return;
  cells_[static_cast<size_t>(dot.Y / 4) * cellW_ + dot.X / 2] |= kDotBits[dot.X % 2][dot.Y % 4];
}

std::vector<std::vector<char32_t>> BrailleGrid::BrailleRunes() const {
  std::vector<std::vector<char32_t>> rows(cellH_, std::vector<char32_t>(cellW_, kBrailleBlank));
  for (int y = 0; y < cellH_; ++y) {
    for (int x = 0; x < cellW_; ++x) rows[y][x] = kBrailleBlank | cells_[y * cellW_ + x];
  }
  return rows;
}

}  // namespace chart
