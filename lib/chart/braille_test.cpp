/*
 * Checks BrailleGrid in both of its steps: GridPoint turns values into dots, and Set turns dots
 * into bits that BrailleRunes reads back as characters. The edge cases are dots outside the grid,
 * values that are not finite and a grid without columns.
 */
#include "lib/chart/braille.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestu::chart {
namespace {

TEST(BrailleGrid, EachDotHasItsBit) {
  struct Case {
    Point dot;
    char32_t want;
  };
  const Case cases[] = {
      {{0, 0}, 0x2801}, {{0, 1}, 0x2802}, {{0, 2}, 0x2804}, {{0, 3}, 0x2840},
      {{1, 0}, 0x2808}, {{1, 1}, 0x2810}, {{1, 2}, 0x2820}, {{1, 3}, 0x2880},
  };
  for (const auto& c : cases) {
    // A fresh grid for each dot, since Set adds bits to those already on.
    BrailleGrid g(1, 1, 0, 1, 0, 1);
    g.Set(c.dot);
    EXPECT_EQ(g.BrailleRunes()[0][0], c.want) << c.dot.x << "," << c.dot.y;
  }
}

TEST(BrailleGrid, CellsRowByRowAndDotsOutsideDropped) {
  // Two by two cells hold 4 × 8 dots. Dot {3, 7} falls in cell {1, 1} as its bit 0x80. Unchecked,
  // {4, 0} would index the first cell of the second row.
  BrailleGrid g(2, 2, 0, 2, 0, 2);
  g.Set({3, 7});
  g.Set({0, 0});
  g.Set({4, 0});
  g.Set({-1, 2});
  const auto rows = g.BrailleRunes();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<char32_t>{0x2801, kBrailleBlank}));
  EXPECT_EQ(rows[1], (std::vector<char32_t>{kBrailleBlank, 0x2880}));
}

TEST(BrailleGrid, GridPointRoundsHalvesAwayFromZeroWithYUpwards) {
  // 10 × 6 cells: dx = x·19/10, dy = y·23/6, row = 23 − dy.
  const BrailleGrid g(10, 6, 0, 10, 0, 6);
  struct Case {
    Float64Point p;
    Point want;
  };
  const Case cases[] = {
      {{0, 0}, {0, 23}},
      {{10, 6}, {19, 0}},
      {{5, 0}, {10, 23}},              // 9.5 rounds up
      {{-5, 0}, {-10, 23}},            // −9.5 rounds down
      {{0, 5}, {0, 4}},                // the origin row's value lands in cell row 1
      {{0, 6.0 * 1.5 / 23}, {0, 21}},  // dy = 1.5 rounds to 2
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.GridPoint(c.p), c.want) << c.p.x << "," << c.p.y;
  }
}

TEST(BrailleGrid, NonFiniteValuesHaveNoDot) {
  const BrailleGrid g(4, 4, 0, 4, 0, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(g.GridPoint({nan, 1}));
  EXPECT_FALSE(g.GridPoint({1, inf}));
  EXPECT_FALSE(g.GridPoint({-inf, 1}));
  // A huge finite value still has a dot: its column is clamped to 1 << 28, far outside the grid.
  ASSERT_TRUE(g.GridPoint({1e300, 1}));
  EXPECT_GT(g.GridPoint({1e300, 1})->x, 0);
}

TEST(BrailleGrid, ZeroSizedGridHasNoCells) {
  // No width and an empty X range: GridPoint takes column 0 instead of dividing by zero, and the
  // three rows come out empty.
  BrailleGrid g(0, 3, 0, 0, 0, 3);
  g.Set({0, 0});
  EXPECT_EQ(g.GridPoint({0, 0})->x, 0);
  EXPECT_EQ(g.BrailleRunes(), std::vector<std::vector<char32_t>>(3));
}

}  // namespace
}  // namespace kestu::chart
