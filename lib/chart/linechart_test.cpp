/*
 * Builds small charts and checks the plotting area, the range rules, the label text and the drawn
 * output. Sizes are chosen so that the expected numbers can be worked out by hand from the label
 * width and the steps. Drawn charts are compared as complete text, including trailing spaces,
 * which shows misplaced cells as well as missing ones.
 */
#include "lib/chart/linechart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "lib/style/style.h"

namespace kestu::chart {
namespace {

TEST(LineChart, PlottingAreaFollowsTheSteps) {
  struct Case {
    const char* name;
    int x_step, y_step;
    int graph_w, graph_h;
    Point origin;
  };
  // Y range [0, 1000]: the widest Y label, "1000", is four columns.
  const Case cases[] = {
      {"no axes: the whole canvas", 0, 0, 20, 6, {0, 5}},
      {"x axis takes two rows", 4, 0, 20, 4, {0, 4}},
      {"y axis takes the labels' width and one column", 0, 2, 15, 6, {4, 5}},
      {"both", 4, 2, 15, 4, {4, 4}},
  };
  for (const auto& c : cases) {
    LineChart lc(20, 6, 0, 10, 0, 1000, {WithXYSteps(c.x_step, c.y_step)});
    EXPECT_EQ(lc.GraphWidth(), c.graph_w) << c.name;
    EXPECT_EQ(lc.GraphHeight(), c.graph_h) << c.name;
    EXPECT_EQ(lc.Origin(), c.origin) << c.name;
  }
}

TEST(LineChart, ViewYRangeIsClampedAndAppliedOnlyWhenNotEmpty) {
  struct Case {
    double min, max, want_min, want_max;
  };
  // In order: inside the range, clamped on both sides, reversed, empty after clamping to 100, and
  // empty as given. The last three must leave the view at [0, 100].
  const Case cases[] = {
      {10, 90, 10, 90}, {-10, 200, 0, 100}, {50, 20, 0, 100}, {100, 300, 0, 100}, {40, 40, 0, 100},
  };
  for (const auto& c : cases) {
    LineChart lc(10, 5, 0, 1, 0, 100, {});
    lc.SetViewYRange(c.min, c.max);
    EXPECT_EQ(lc.ViewMinY(), c.want_min) << c.min << " " << c.max;
    EXPECT_EQ(lc.ViewMaxY(), c.want_max) << c.min << " " << c.max;
  }
}

TEST(LineChart, RangesGrowAndTheViewFollowsOnlyWhileItEqualsTheExpectedBound) {
  LineChart lc(10, 5, 0, 10, 0, 100, {WithAutoXYRange()});
  EXPECT_FALSE(lc.GrowRanges({5, 50})) << "inside both ranges";
  // X and Y pass their maximum in one call, so both must grow even though one alone makes the
  // result true.
  EXPECT_TRUE(lc.GrowRanges({12, 150}));
  EXPECT_EQ(lc.MaxX(), 12);
  EXPECT_EQ(lc.ViewMaxX(), 12);
  EXPECT_EQ(lc.ViewMaxY(), 150);
  EXPECT_TRUE(lc.GrowRanges({-3, 50}));
  EXPECT_EQ(lc.ViewMinX(), -3);

  lc.SetViewYRange(10, 90);
  // The expected maximum Y still grows from 150 to 200; false only says that no visible bound
  // moved.
  EXPECT_FALSE(lc.GrowRanges({0, 200})) << "a narrowed view stays";
  EXPECT_EQ(lc.MaxY(), 200);
  EXPECT_EQ(lc.ViewMaxY(), 90);

  LineChart fixed(10, 5, 0, 10, 0, 100, {});
  EXPECT_FALSE(fixed.GrowRanges({20, 200}));
  EXPECT_EQ(fixed.MaxX(), 10);
}

TEST(LineChart, DefaultLabelsPrintAsPrintfWithNoDecimals) {
  // Exact halves go to the even neighbour, so 0.5 prints "0" while 1.5 and 2.5 print "2"; -0.4
  // keeps its sign as "-0".
  const double values[] = {0,     0.5,     1.5,      2.5,          -0.4,
                           -2.5,  99.5,    1e20,     123456789.49, 1e300,
                           -1e-9, 1.0 / 3, INFINITY, -INFINITY,    NAN};
  for (double v : values) {
    char want[400];
    std::snprintf(want, sizeof want, "%.0f", v);
    EXPECT_EQ(DefaultLabelFormatter(0, v), want) << v;
  }
}

TEST(LineChart, NoStepsDrawNothing) {
  LineChart lc(4, 2, 0, 4, 0, 2, {});
  lc.DrawXYAxisAndLabel();
  EXPECT_EQ(lc.View(), "    \n    ");
}

TEST(LineChart, AxesAndLabels) {
  // The area is 12 - 2 - 1 = 9 columns wide, 10/9 per column. Labels at offsets 0, 4 and 8 have
  // the values 0, 4.44 and 8.89, printed as 0, 4 and 9.
  LineChart lc(12, 5, 0, 10, 0, 30, {WithXYSteps(4, 1)});
  lc.DrawXYAxisAndLabel();
  // Graph 3 rows high: Y labels 0, 10, 20, 30; origin at column 2, row 3.
  EXPECT_EQ(lc.View(),
            "30│         \n"
            "20│         \n"
            "10│         \n"
            " 0└─────────\n"
            "  0   4   9 ");
}

TEST(LineChart, LongXLabelSuppressesTheOnesStartingInsideIt) {
  // "long" fills columns 0 to 3, so the starts at 2 and 4 find a filled cell on their left. The
  // next start, 6, gets "s", and the later ones repeat that text and are skipped.
  LineChart lc(14, 3, 0, 14, 0, 1, {WithXYSteps(2, 0), WithXLabelFormatter([](int i, double) {
                                      return i == 0 ? "long" : "s";
                                    })});
  lc.DrawXYAxisAndLabel();
  EXPECT_EQ(lc.View(), "              \n──────────────\nlong  s       ");
}

TEST(LineChart, ZoneManagerMarksTheViewUnderOneId) {
  auto zm = std::make_shared<ZoneManager>();
  LineChart lc(2, 1, 0, 1, 0, 1, {});
  lc.SetZoneManager(zm);
  const int id = lc.ZoneID();
  EXPECT_NE(id, 0);
  lc.SetZoneManager(zm);
  EXPECT_EQ(lc.ZoneID(), id) << "a chart keeps its zone id";
  // Scan has to come before Get, since it records the zones while taking the markers out. The end
  // column is inclusive: two cells end at 1.
  EXPECT_EQ(zm->Scan(lc.View()), "  ");
  EXPECT_EQ(zm->Get(id), (ZoneInfo{0, 0, 1, 0}));
}

}  // namespace
}  // namespace kestu::chart
