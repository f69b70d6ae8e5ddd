/*
 * Pins down how a time chart's ranges, point buffers and line styles react to options and setters.
 * Each test builds a model through New around one fixed instant, changes it, and reads back the
 * ranges and the scale, offset and points of the data set buffers. Steps of 0 leave the whole
 * canvas to the graph, so 10 by 6 cells give 10 columns and 5 rows to scale by.
 */
#include "cmd/kestu/tchart/tchart.h"

#include <gtest/gtest.h>

#include <limits>

#include "cmd/kestu/tchart/options.h"

namespace kestu::tchart {
namespace {

using namespace std::chrono;
using chart::Float64Point;

// A whole second, so kNowSec loses no fraction and sums such as kNowSec + 5 are exact.
const Clock::time_point kNow = sys_days{2025y / March / 7} + 12h;
const double kNowSec = EpochSeconds(kNow);

// All points share kNow, so these lists can stretch the Y range but leave the X range alone.
std::vector<TimePoint> Values(std::initializer_list<double> values) {
  std::vector<TimePoint> out;
  for (double v : values) out.push_back({kNow, v});
  return out;
}

TEST(New, DefaultsOfATimeChart) {
  const Model m = New(kNow + 700ms, 20, 8);
  ASSERT_EQ(m.dSets.size(), 1u);
  EXPECT_EQ(m.dSets.at("default").tBuf.Length(), 0u);
  EXPECT_EQ(m.dSets.at("default").LineStyle, chart::kArcLineStyle);
  EXPECT_EQ(m.XStep(), 4);
  EXPECT_EQ(m.YStep(), 2);
  EXPECT_EQ(m.MinY(), 0);
  EXPECT_EQ(m.MaxY(), 1);
  EXPECT_EQ(m.MinX(), kNowSec) << "the fraction of the second is dropped";
  EXPECT_EQ(m.MaxX(), kNowSec + 1);
  EXPECT_EQ(m.ViewMaxX(), kNowSec + 1);
  EXPECT_TRUE(m.AutoMinX() && m.AutoMaxX() && m.AutoMinY() && m.AutoMaxY());
}

TEST(New, OptionsRunInOrderAndTheLineStyleReachesDefault) {
  auto zm = std::make_shared<chart::ZoneManager>();
  const Model m = New(kNow, 10, 6,
                      {WithLineStyle(chart::kThinLineStyle), WithZoneManager(zm),
                       WithYRange(0, 100), WithXYSteps(0, 0)});
  EXPECT_EQ(m.dLineStyle, chart::kThinLineStyle);
  EXPECT_EQ(m.dSets.at("default").LineStyle, chart::kThinLineStyle);
  EXPECT_NE(m.ZoneID(), 0);
  EXPECT_EQ(m.GraphWidth(), 10);
  EXPECT_EQ(m.Origin(), (chart::Point{0, 5}));
  // "default" was made while the steps were 4 and 2; the end of New brings it up to date.
  EXPECT_EQ(m.dSets.at("default").tBuf.Scale(), (Float64Point{10, 5.0 / 100}));
}

TEST(SetDataSet, RangesGrowOrStay) {
  struct Case {
    const char* name;
    double viewMin, viewMax;  // visible Y range set after WithYRange(0, 100)
    std::vector<TimePoint> points;
    double wantMaxY, wantViewMaxY, wantViewMinY;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"inside", 0, 100, Values({0, 50, 100}), 100, 100, 0},
      {"above grows both", 0, 100, Values({150}), 150, 150, 0},
      {"below grows both", 0, 100, Values({-20}), 100, 100, -20},
      {"narrowed view stays", 10, 90, Values({150}), 150, 90, 10},
      {"not a number changes nothing", 0, 100, Values({nan, inf, -inf}), 100, 100, 0},
  };
  for (const auto& c : cases) {
    Model m = New(kNow, 10, 6, {WithYRange(0, 100), WithXYSteps(0, 0)});
    // A view narrower than the expected range must survive the growth: 150 lifts the expected
    // maximum, yet 10..90 stays visible.
    m.SetViewYRange(c.viewMin, c.viewMax);
    m.SetDataSet("a", c.points);
    EXPECT_EQ(m.MaxY(), c.wantMaxY) << c.name;
    EXPECT_EQ(m.ViewMaxY(), c.wantViewMaxY) << c.name;
    EXPECT_EQ(m.ViewMinY(), c.wantViewMinY) << c.name;
    // Five rows over the visible span, not the expected one: -20..100 gives 5/120, the narrowed
    // view 5/80.
    const double scaleY = 5 / (c.wantViewMaxY - c.wantViewMinY);
    EXPECT_EQ(m.dSets.at("default").tBuf.Scale().y, scaleY) << c.name << ": every set follows";
    EXPECT_EQ(m.dSets.at("a").tBuf.Scale().y, scaleY) << c.name;
  }
}

TEST(SetDataSet, XRangeGrowsBothWaysAndTheViewFollows) {
  Model m = New(kNow, 10, 6, {WithXYSteps(0, 0)});
  m.SetDataSet("a", {{kNow - 30s, 0}, {kNow + 5s, 0}});
  EXPECT_EQ(m.MinX(), kNowSec - 30);
  EXPECT_EQ(m.ViewMinX(), kNowSec - 30);
  EXPECT_EQ(m.MaxX(), kNowSec + 5);
  EXPECT_EQ(m.ViewMaxX(), kNowSec + 5);
  // ReadAll gives scaled points: 35 seconds over 10 columns put the first at 0 and the last at 10.
  EXPECT_EQ(m.dSets.at("a").tBuf.ReadAll(), (std::vector<Float64Point>{{0, 0}, {10, 0}}));
}

TEST(SetDataSet, StoresTheGivenListAsItIs) {
  Model m = New(kNow, 10, 6, {WithYRange(0, 10), WithXYSteps(0, 0)});
  m.SetDataSet("a", {{kNow + 200ms, 1}, {kNow + 900ms, 2}});
  m.SetDataSet("a", {{kNow + 1s, 4}, {kNow, 3}});
  const auto& buf = m.dSets.at("a").tBuf;
  EXPECT_EQ(buf.Points(), (std::vector<Float64Point>{{kNowSec + 1, 4}, {kNowSec, 3}}))
      << "the second list alone, in its own order";

  // Both times fall in the same second, so x is equal, and still two points are kept.
  m.SetDataSet("b", {{kNow + 200ms, 1}, {kNow + 900ms, 2}});
  EXPECT_EQ(m.dSets.at("b").tBuf.Points()[0].x, m.dSets.at("b").tBuf.Points()[1].x);
}

TEST(SetDataSet, NewNamesTakeTheCurrentDefaults) {
  Model m = New(kNow, 10, 6, {WithXYSteps(0, 0)});
  m.SetLineStyle(7);
  m.SetDataSet("new", Values({0.5}));
  EXPECT_EQ(m.dSets.at("new").LineStyle, 7);
  EXPECT_EQ(m.dSets.at("default").LineStyle, 7);
  // Naming an unknown data set in a style setter creates it; otherwise at() below would throw.
  m.SetDataSetStyle("styled", style::Style().Foreground("#ff0000"));
  m.SetDataSetLineStyle("styled", 0);
  EXPECT_EQ(m.dSets.at("styled").LineStyle, 0);
  EXPECT_EQ(m.dSets.at("styled").Style.SetProfile(style::Profile::TrueColor).Render("x"),
            "\x1b[38;2;255;0;0mx\x1b[0m");
}

TEST(SetViewYRange, ClampsIntoTheExpectedRange) {
  struct Case {
    double min, max, wantMin, wantMax;
  };
  // A reversed request leaves the view alone, one that is too wide stops at the limits, and one
  // inside is taken as given.
  const Case cases[] = {{50, 20, 0, 100}, {-10, 200, 0, 100}, {20, 50, 20, 50}};
  for (const auto& c : cases) {
    Model m = New(kNow, 10, 6, {WithYRange(0, 100), WithXYSteps(0, 0)});
    m.SetViewYRange(c.min, c.max);
    EXPECT_EQ(m.ViewMinY(), c.wantMin);
    EXPECT_EQ(m.ViewMaxY(), c.wantMax);
    // The buffers subtract the visible minimum, so their offset has to move with the view.
    EXPECT_EQ(m.dSets.at("default").tBuf.Offset().y, c.wantMin);
  }
}

}  // namespace
}  // namespace kestu::tchart
