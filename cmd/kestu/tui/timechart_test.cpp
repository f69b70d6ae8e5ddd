#include "cmd/kestu/tui/timechart.h"

#include <gtest/gtest.h>

#include "lib/style/style.h"

namespace kestu::tui {
namespace {

using namespace std::chrono;
using tchart::Clock;

const Clock::time_point kStart = sys_days{2025y / March / 7} + 12h;

// Keeps the text after the last newline as a line of its own, so an empty text gives one empty
// line and a final newline adds an empty one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

TimePoints One(const std::string& name, Clock::time_point t, double v) {
  return {{name, {{t, v}}}};
}

TEST(MyTimeChart, StartsAsAFlatLineOnTheBottomDotRow) {
  auto w = NewTimeChart(10, 4, 0, 100, {{"default", "#ff0000"}}, kStart);
  EXPECT_EQ(w->View(), "          \n          \n          \n          ") << "blank until drawn";
  EXPECT_EQ(w->dataSet.at("default").size(), 21u);
  w->Init();
  const auto lines = Lines(w->View());
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i], std::string(10, ' ')) << i;
  // Nine cells show both bottom dots and the tenth just its left one, so the line covers 19 of the
  // 20 dot columns.
  EXPECT_EQ(lines[3], "⣀⣀⣀⣀⣀⣀⣀⣀⣀⡀") << "the newest point lies left of the right edge";
}

TEST(MyTimeChart, ViewIsHeightRowsOfWidthCells) {
  struct Case {
    int64_t width, height;
  };
  // Zero and negative widths give empty rows, yet the row count holds. Height 0 gives an empty
  // text, which Lines returns as one empty line; hence the minimum of 1 below and the skipped
  // width check.
  const Case cases[] = {{77, 5}, {40, 5}, {1, 1}, {0, 5}, {-3, 2}, {5, 0}};
  for (const auto& c : cases) {
    auto w = NewTimeChart(c.width, c.height, 0, 100, {{"default", "#20ff2cff"}}, kStart);
    w->Init();
    w->PutPoint(One("default", kStart + 1s, 42), kStart + 1s);
    const std::string text = w->View();
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), static_cast<size_t>(std::max<int64_t>(1, c.height)))
        << c.width << "x" << c.height;
    for (const auto& l : lines) {
      if (c.height == 0) break;
      EXPECT_EQ(style::Width(l), std::max<int64_t>(0, c.width)) << c.width << "x" << c.height;
    }
    if (c.height == 0) {
      EXPECT_EQ(text, "");
    }
  }
}

TEST(MyTimeChart, KeepsOnlyTheWindowAndTheNewestPointNearTheRightEdge) {
  auto w = NewTimeChart(10, 4, 0, 100, {{"default", "#ff0000"}}, kStart);
  Clock::time_point now = kStart;
  for (int i = 1; i <= 50; ++i) {
    now = kStart + seconds(i);
    w->PutPoint(One("default", now, 50), now);
  }
  const auto& kept = w->dataSet.at("default");
  // The window now starts at 30 s, so the starting points, the newest of which lies at 0 s, have
  // all been dropped.
  ASSERT_EQ(kept.size(), 21u);
  EXPECT_EQ(kept.front().Time, now - 20s);
  EXPECT_EQ(kept.back().Time, now);
  const auto lines = Lines(w->View());
  EXPECT_EQ(lines[1], "⣀⣀⣀⣀⣀⣀⣀⣀⣀⡀") << "50 of [0, 100] on the bottom dot row of row 1";
}

TEST(MyTimeChart, APeakWidensTheRangeOnlyWhileItIsInTheWindow) {
  auto w = NewTimeChart(10, 4, 0, 100, {{"default", "#ff0000"}}, kStart);
  w->PutPoint(One("default", kStart + 1s, 150), kStart + 1s);
  EXPECT_EQ(w->chart->ViewMaxY(), 150);
  for (int i = 2; i <= 22; ++i) {
    const auto now = kStart + seconds(i);
    w->PutPoint(One("default", now, 50), now);
    // The peak lies at 1 s. At i = 21 the window starts exactly there and still includes it; at i
    // = 22 it starts at 2 s, and the chart, rebuilt without the peak, returns to its upper bound
    // of 100.
    EXPECT_EQ(w->chart->ViewMaxY(), i <= 21 ? 150 : 100) << i;
  }
}

TEST(MyTimeChart, NamesWithoutNewPointsAreSortedAndTrimmedOnly) {
  auto w = NewTimeChart(5, 3, 0, 100, {{"a", "#ff0000"}, {"b", "#00ff00"}}, kStart);
  // The window starts at 3 - 10 = -7 s, so of the 11 starting points, from 0 back to -10 s, the
  // three oldest go and 8 stay. The new points of "a" are given newest first, which makes the
  // order check below test the sorting.
  w->PutPoint({{"a", {{kStart + 3s, 1}, {kStart + 2s, 2}}}, {"unknown", {{kStart, 9}}}},
              kStart + 3s);
  const auto& a = w->dataSet.at("a");
  const auto& b = w->dataSet.at("b");
  EXPECT_EQ(a.size(), 10u) << "8 inside the window of 10 s, and two new";
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), [](auto& x, auto& y) { return x.Time < y.Time; }));
  EXPECT_EQ(a.back().Value, 1);
  EXPECT_EQ(b.size(), 8u);
  EXPECT_EQ(b.front().Time, kStart - 7s);
  EXPECT_FALSE(w->dataSet.contains("unknown"));
  EXPECT_FALSE(w->chart->dSets.contains("unknown"));
}

// The wall clock stepped back 25 s: the points taken before the step lie in the future now and
// are dropped, so the newest point is the one just taken, not one the clock has yet to reach.
TEST(MyTimeChart, AfterTheClockSteppedBackNoPointLiesAhead) {
  auto w = NewTimeChart(10, 4, 0, 100, {{"default", "#ff0000"}}, kStart);
  for (int i = 1; i <= 30; ++i)
    w->PutPoint(One("default", kStart + seconds(i), 80), kStart + seconds(i));
  const auto back = kStart + 5s;
  w->PutPoint(One("default", back, 20), back);
  const auto& kept = w->dataSet.at("default");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back().Time, back);
  EXPECT_EQ(kept.back().Value, 20);
  for (const auto& p : kept) EXPECT_LE(p.Time, back);
}

TEST(MyTimeChart, AllPointsOlderThanTheWindowAreKept) {
  auto w = NewTimeChart(5, 3, 0, 100, {{"default", "#ff0000"}}, kStart);
  w->PutPoint({}, kStart + 1h);
  EXPECT_EQ(w->dataSet.at("default").size(), 11u);
}

TEST(MyTimeChart, PointsWithEqualTimesAreBothKept) {
  auto w = NewTimeChart(5, 3, 0, 100, {{"default", "#ff0000"}}, kStart);
  w->PutPoint({{"default", {{kStart + 1s, 10}, {kStart + 1s, 20}}}}, kStart + 1s);
  const auto& kept = w->dataSet.at("default");
  ASSERT_EQ(kept.size(), 12u) << "the oldest initial point left the window";
  EXPECT_EQ(kept[10].Time, kept[11].Time);
  // The sort promises no order among equal times, so the sum is checked instead of each value.
  EXPECT_EQ(kept[10].Value + kept[11].Value, 30);
}

TEST(MyTimeChart, UpdateActsOnlyOnItsMessage) {
  auto w = NewTimeChart(5, 3, 0, 100, {{"default", "#ff0000"}}, kStart);
  w->Init();
  const std::string before = w->View();
  EXPECT_FALSE(w->Update(term::KeyMsg{"q"}));
  EXPECT_EQ(w->View(), before);
  EXPECT_EQ(w->dataSet.at("default").size(), 11u);
  // This path reads the real clock, expected to be well past kStart: the starting points fall out
  // of the window and the new point is the last.
  EXPECT_FALSE(w->Update(MyTimeChartMsg{One("default", Clock::now(), 5)}));
  EXPECT_EQ(w->dataSet.at("default").back().Value, 5);
}

// A chart given a new width keeps the points it holds: after a wider resize the old points
// still end at the right edge, one dot column a second, and the new room on the left is the
// flat line a new chart starts with; after a narrower one only the newest points are left.
TEST(MyTimeChart, ResizeKeepsThePointsItHolds) {
  auto w = NewTimeChart(10, 2, 0, 100, {{"default", "#ff0000"}}, kStart);
  w->Init();
  Clock::time_point t = kStart;
  for (int i = 0; i < 20; ++i) {
    t += 1s;
    w->PutPoint(One("default", t, 100), t);
  }
  const auto before = Lines(style::StripAnsi(w->View()));
  w->Resize(20, t);
  auto after = Lines(style::StripAnsi(w->View()));
  ASSERT_EQ(after.size(), 2u);
  for (const auto& l : after) EXPECT_EQ(style::Width(l), 20) << l;
  // The right half is the chart as it was (its first cell, where the line rises, may take the
  // rise one dot column earlier), the left half the flat line at the bottom.
  EXPECT_EQ(style::DropLeft(after[0], 11), style::DropLeft(before[0], 1));
  EXPECT_EQ(style::Truncate(after[0], 9), std::string(9, ' '));
  EXPECT_EQ(style::Truncate(after[1], 9), "⣀⣀⣀⣀⣀⣀⣀⣀⣀");
  w->Resize(4, t);
  after = Lines(style::StripAnsi(w->View()));
  for (const auto& l : after) EXPECT_EQ(style::Width(l), 4) << l;
  EXPECT_LE(w->dataSet.at("default").size(), 2u * 4 + 2);
}

}  // namespace
}  // namespace kestu::tui
