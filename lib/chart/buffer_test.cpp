/*
 * Changes data, offset and scale in turn, checking that the scaled copies follow each time and the
 * raw points stay unscaled.
 */
#include "lib/chart/buffer.h"

#include <gtest/gtest.h>

namespace kestu::chart {
namespace {

TEST(ScaledBuffer, ScaledCopiesFollowOffsetScaleAndData) {
  ScaledBuffer b({10, 1}, {2, 0.5});
  EXPECT_EQ(b.Length(), 0u);
  b.SetData({{10, 1}, {12, 5}});
  EXPECT_EQ(b.ReadAll(), (std::vector<Float64Point>{{0, 0}, {4, 2}}));
  // Point {10, 1} becomes (10 − 11) · 2 = −2 and (1 − 0) · 0.5 = 0.5.
  b.SetOffset({11, 0});
  EXPECT_EQ(b.ReadAll(), (std::vector<Float64Point>{{-2, 0.5}, {2, 2.5}}));
  b.SetScale({1, 1});
  EXPECT_EQ(b.ReadAll(), (std::vector<Float64Point>{{-1, 1}, {1, 5}}));
  b.SetData({{13, 3}});
  EXPECT_EQ(b.ReadAll(), (std::vector<Float64Point>{{2, 3}}));
  EXPECT_EQ(b.Points(), (std::vector<Float64Point>{{13, 3}}));
}

}  // namespace
}  // namespace kestu::chart
