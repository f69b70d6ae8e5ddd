/*
 * Checks LineDots against hand-written lists and against Reference, a walk that visits every step
 * and filters afterwards. LineDots jumps straight to the first visible step, so both must agree on
 * the dots and on their order.
 */
#include "lib/chart/line.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kestu::chart {
namespace {

using Dots = std::vector<Point>;

// The textbook walk over every step, dots outside the box dropped afterwards.
Dots Reference(Point a, Point b, int w, int h) {
  Dots all;
  const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
  // Equal distances walk along Y, the same tie rule as ForEachLineDot; otherwise the order of
  // steps could differ.
  const bool along_x = dy < dx;
  // The walk runs towards the larger major coordinate, so swapping the ends gives the same list.
  // The step's sign has to be taken after this swap.
  if (along_x ? b.x < a.x : b.y < a.y) std::swap(a, b);
  const int d_major = along_x ? dx : dy, d_minor = along_x ? dy : dx;
  const int step = (along_x ? b.y < a.y : b.x < a.x) ? -1 : 1;
  int minor = along_x ? a.y : a.x, err = 2 * d_minor - d_major;
  for (int k = 0; k <= d_major; ++k) {
    const Point p = along_x ? Point{a.x + k, minor} : Point{minor, a.y + k};
    if (p.x >= 0 && p.x < w && p.y >= 0 && p.y < h) all.push_back(p);
    // An error of exactly 0 does not move the minor coordinate. From (0,0) to (5,2) the error
    // starts at 4 - 5 = -1, reaches 3 at x = 1, and the next dot is (2,1).
    if (err > 0) {
      minor += step;
      err -= 2 * d_major;
    }
    err += 2 * d_minor;
  }
  return all;
}

TEST(LineDots, FollowsBresenham) {
  struct Case {
    const char* name;
    Point a, b;
    Dots want;
  };
  const Case cases[] = {
      {"single dot", {2, 3}, {2, 3}, {{2, 3}}},
      {"horizontal", {0, 1}, {3, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {"vertical", {1, 3}, {1, 0}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
      {"diagonal steps along Y", {0, 0}, {2, 2}, {{0, 0}, {1, 1}, {2, 2}}},
      {"shallow", {0, 0}, {5, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {"shallow reversed starts at smaller X",
       {5, 2},
       {0, 0},
       {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
      {"rising", {0, 2}, {4, 0}, {{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 0}}},
      {"steep", {0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"left end outside dropped", {-2, 0}, {2, 0}, {{0, 0}, {1, 0}, {2, 0}}},
      {"wholly above", {0, -5}, {6, -1}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LineDots(c.a, c.b, 10, 10), c.want) << c.name;
}

TEST(LineDots, SkippingOutsideStepsKeepsTheSameDots) {
  const Point ends[][2] = {
      {{-37, 3}, {15, 9}},   {{-100, -40}, {30, 12}}, {{25, 1}, {-9, 7}},    {{4, -60}, {9, 50}},
      {{-3, -50}, {12, 45}}, {{-50, 20}, {60, -15}},  {{3, 200}, {5, -200}},
  };
  for (const auto& e : ends) {
    // For (-37,3) to (15,9) the first visible step is 37, by which ceil((2*6*37 - 52) / 104) = 4
    // moves are made, so the list starts at (0,7).
    EXPECT_EQ(LineDots(e[0], e[1], 20, 12), Reference(e[0], e[1], 20, 12))
        << e[0].x << "," << e[0].y << " " << e[1].x << "," << e[1].y;
  }
}

TEST(LineDots, FarAwayEndCostsOnlyTheVisibleSteps) {
  const Dots dots = LineDots({-(1 << 28), 5}, {10, 5}, 8, 8);
  EXPECT_EQ(dots.size(), 8u);
  EXPECT_TRUE(LineDots({0, 0}, {3, 3}, 0, 5).empty());
}

}  // namespace
}  // namespace kestu::chart
