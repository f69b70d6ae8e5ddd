#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "lib/chart/geometry.h"

namespace kestu::chart {

namespace detail {

inline int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
inline int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Bresenham along one axis: the line runs from (major0, minor0) to (major1, minor1) with
// major0 <= major1 and |minor1 - minor0| <= major1 - major0. Only the steps whose major
// coordinate lies in [0, majorSize) are visited. After k steps the error term has moved the
// minor coordinate ceil((2·dMinor·k − dMajor) / (2·dMajor)) times, which lets the walk start at
// the first visible step at once.
template <class Emit>
void Walk(int64_t major0, int64_t minor0, int64_t major1, int64_t minor1, int64_t major_size,
          Emit&& emit) {
  const int64_t d_major = major1 - major0;
  const int64_t d_minor = std::abs(minor1 - minor0);
  const int64_t step = minor1 < minor0 ? -1 : 1;
  if (d_major == 0) {
    if (major0 >= 0 && major0 < major_size) emit(major0, minor0);
    return;
  }
  const int64_t first = std::max<int64_t>(0, -major0);
  const int64_t last = std::min<int64_t>(d_major, major_size - 1 - major0);
  if (first > last) return;
  int64_t moved = CeilDiv(2 * d_minor * first - d_major, 2 * d_major);
  int64_t err = 2 * d_minor * (first + 1) - d_major - 2 * d_major * moved;
  for (int64_t k = first; k <= last; ++k) {
    emit(major0 + k, minor0 + step * moved);
    if (err > 0) {
      ++moved;
      err -= 2 * d_major;
    }
    err += 2 * d_minor;
  }
}

}  // namespace detail

// Calls `visit(dot)` for each dot of the straight line from `a` to `b` (Bresenham, both ends
// included) that lies in the rectangle of columns [0, width) and rows [0, height), in the order
// of the walk. Steps outside the rectangle along the line's long axis are skipped rather than
// walked, so far-away end points cost nothing.
template <class Visit>
void ForEachLineDot(Point a, Point b, int width, int height, Visit&& visit) {
  if (width <= 0 || height <= 0) return;
  const int64_t dx = std::abs(static_cast<int64_t>(b.x) - a.x);
  const int64_t dy = std::abs(static_cast<int64_t>(b.y) - a.y);
  if (dy < dx) {
    if (b.x < a.x) std::swap(a, b);
    detail::Walk(a.x, a.y, b.x, b.y, width, [&](int64_t x, int64_t y) {
      if (y >= 0 && y < height) visit(Point{static_cast<int>(x), static_cast<int>(y)});
    });
  } else {
    if (b.y < a.y) std::swap(a, b);
    detail::Walk(a.y, a.x, b.y, b.x, height, [&](int64_t y, int64_t x) {
      if (x >= 0 && x < width) visit(Point{static_cast<int>(x), static_cast<int>(y)});
    });
  }
}

// The same dots as a list.
std::vector<Point> LineDots(Point a, Point b, int width, int height);

}  // namespace kestu::chart
