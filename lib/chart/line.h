#pragma once

#include <vector>

#include "lib/chart/geometry.h"

namespace chart {

// The dots of the straight line from `a` to `b` (Bresenham, both ends included) that lie in
// the rectangle of columns [0, width) and rows [0, height). Steps outside the rectangle along
// the line's long axis are skipped rather than walked, so far-away end points cost nothing.
std::vector<Point> LineDots(Point a, Point b, int width, int height);

}  // namespace chart
