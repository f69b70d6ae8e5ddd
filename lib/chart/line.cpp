/*
 * Gathers the dots ForEachLineDot visits into a list, in walk order.
 */
#include "lib/chart/line.h"

namespace kestu::chart {

std::vector<Point> LineDots(Point a, Point b, int width, int height) {
  std::vector<Point> dots;
  ForEachLineDot(a, b, width, height, [&](Point p) { dots.push_back(p); });
  return dots;
}

}  // namespace kestu::chart
