#include "lib/chart/braille.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cmd/kestu/tchart/options.h"
#include "cmd/kestu/tchart/tchart.h"
#include "lib/chart/line.h"

namespace kestu::tchart {
namespace {

using namespace std::chrono;

const Clock::time_point kNow = sys_days{2025y / March / 7} + 12h;

// A 10 × 6 chart without axes whose X range is [kNow − 10 s, kNow]: one cell per second.
Model Chart() {
  Model m = New(kNow - 1s, 10, 6, {WithYRange(0, 100), WithXYSteps(0, 0)});
  m.SetDataSet("range", {{kNow - 10s, 0}});
  m.SetDataSet("range", {});
  return m;
}

std::vector<TimePoint> Line(std::initializer_list<std::pair<int, double>> secondsValues) {
  std::vector<TimePoint> out;
  for (auto [s, v] : secondsValues) out.push_back({kNow + seconds(s), v});
  return out;
}

TEST(DrawBraille, FlatLineAtTheBottomAndTheTopRowNeverReached) {
  Model m = Chart();
  m.SetDataSet("a", Line({{-10, 0}, {-5, 100}, {0, 0}}));
  m.DrawBrailleAll();
  // Dots (0, 23), (10, 4) and (19, 23): a tent whose peak reaches cell row 1.
  EXPECT_EQ(m.View(),
            "          \n"
            "    ⡰⢣    \n"
            "   ⡰⠁ ⢣   \n"
            "  ⡰⠁   ⢣  \n"
            " ⡰⠁     ⢣ \n"
            "⡰⠁       ⢣");
}

TEST(DrawBraille, TopRowStaysBlankForEveryHeight) {
  for (int h = 3; h <= 9; ++h) {
    Model m = New(kNow, 4, h, {WithYRange(0, 100), WithXYSteps(0, 0)});
    m.SetDataSet("a", Line({{0, 100}, {0, 0}, {0, 100}}));
    m.DrawBrailleAll();
    const std::string text = m.View();
    EXPECT_EQ(text.substr(0, 5), "    \n") << h;
    EXPECT_NE(text.substr(5, 3), " ") << h << ": the maximum lands on row 1";
  }
}

TEST(DrawBraille, LaterNameWinsTheStyleOfASharedCell) {
  const auto red = style::Style().Foreground("#ff0000").SetProfile(style::Profile::TrueColor);
  const auto blue = style::Style().Foreground("#0000ff").SetProfile(style::Profile::TrueColor);
  Model m = Chart();
  // Both in cell (0, 1): "a" on its top dot row, "b" on the row below.
  m.SetDataSet("b", Line({{-10, 94}}));
  m.SetDataSet("a", Line({{-10, 100}}));
  m.SetDataSetStyle("b", blue);
  m.SetDataSetStyle("a", red);
  m.DrawBrailleAll();
  const chart::Cell cell = *m.Canvas().At({0, 1});
  EXPECT_EQ(cell.rune, U'⠃');
  EXPECT_EQ(cell.style.Render("x"), blue.Render("x"));
}

TEST(DrawBraille, SegmentsOutsideTheGridAreSkippedOrClipped) {
  struct Case {
    const char* name;
    std::vector<TimePoint> points;
    std::string bottomRow;
  };
  // Scaled x = seconds + 10, dot column = x · 19 / 10; growth is off so the X range stays.
  const Case cases[] = {
      {"single point", Line({{-5, 0}}), "     ⡀    "},
      {"both left", Line({{-13, 0}, {-11, 0}}), "          "},
      {"both right", Line({{1, 0}, {3, 0}}), "          "},
      {"one end left", Line({{-11, 0}, {-8, 0}}), "⣀⣀⡀       "},
  };
  for (const auto& c : cases) {
    Model m = Chart();
    m.SetAutoXYRange(false);
    m.SetDataSet("a", c.points);
    m.DrawBrailleAll();
    const std::string text = m.View();
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.bottomRow) << c.name;
  }
}

TEST(DrawBraille, EmptyChartKeepsTheCanvas) {
  Model m = Chart();
  m.Canvas().SetString({0, 0}, "keep", {});
  m.DrawBrailleAll();
  EXPECT_EQ(m.View().substr(0, 4), "keep");
}

TEST(DrawBraille, NamedSetsMissingAreSkippedEmptyEndTheDrawing) {
  Model m = Chart();
  m.SetDataSet("a", Line({{-10, 0}}));
  m.SetDataSet("c", Line({{0, 0}}));
  m.SetDataSet("empty", {});
  m.DrawBrailleDataSets({"missing", "a", "empty", "c"});
  EXPECT_EQ(m.Canvas().At({0, 5})->rune, U'⡀');
  EXPECT_EQ(m.Canvas().At({9, 5})->rune, 0u) << "\"c\" comes after the empty set";
}

// The drawing as its steps read: the dots of each segment listed, then set one by one, then
// the grid's characters merged into the canvas row by row.
std::string DrawnByLists(Model m, const std::vector<std::string>& names) {
  m.Clear();
  m.DrawXYAxisAndLabel();
  for (const auto& name : names) {
    const dataSet& ds = m.dSets.at(name);
    const int w = m.GraphWidth(), h = m.GraphHeight();
    chart::BrailleGrid grid(w, h, 0, w, 0, h);
    ForEachSegment(grid, w, ds.tBuf.ReadAll(), [&](chart::Point a, chart::Point b) {
      for (const auto& dot : chart::LineDots(a, b, grid.DotWidth(), grid.DotHeight())) {
        grid.Set(dot);
      }
    });
    const int startX = m.YStep() > 0 ? m.Origin().x + 1 : 0;
    m.Canvas().SetBrailleMerged({startX, 0}, grid.BrailleRunes(), ds.Style);
  }
  return m.View();
}

TEST(DrawBraille, SameAsDrawingByLists) {
  const auto red = style::Style().Foreground("#ff0000").SetProfile(style::Profile::Ansi256);
  const auto blue = style::Style().Foreground("#0000ff").SetProfile(style::Profile::Ansi256);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-20, 140);
  // Narrow and wide, with and without axes; the points run past the X range on both sides and
  // the values past the Y range, so the ranges grow or, without growth, segments are clipped.
  const struct {
    int w, h, xStep, yStep;
  } sizes[] = {{1, 3, 0, 0}, {10, 6, 0, 0}, {40, 6, 0, 0}, {77, 6, 0, 0}, {23, 9, 4, 2}};
  for (const auto& size : sizes) {
    for (int round = 0; round < 20; ++round) {
      Model m =
          New(kNow, size.w, size.h, {WithYRange(0, 100), WithXYSteps(size.xStep, size.yStep)});
      const int n = round % 5 == 0 ? 1 : 2 * size.w + round;
      std::vector<TimePoint> a, b;
      for (int i = 0; i < n; ++i) {
        a.push_back({kNow - seconds(n - 2 * i), value(random)});
        if (round % 2 == 0) b.push_back({kNow - seconds(i), value(random)});
      }
      // Without growth the points past the ranges are clipped instead.
      if (round % 3 == 1) m.SetAutoXYRange(false);
      m.SetDataSet("a", a);
      m.SetDataSet("b", b);
      m.SetDataSetStyle("a", red);
      m.SetDataSetStyle("b", blue);
      const Model before = m;
      m.DrawBrailleAll();
      std::vector<std::string> names{"a"};
      if (!b.empty()) names.push_back("b");
      EXPECT_EQ(m.View(), DrawnByLists(before, names)) << size.w << "x" << size.h << " " << round;
    }
  }
}

TEST(DrawBraille, AxesShiftTheDots) {
  Model m = New(kNow, 12, 6, {WithYRange(0, 100), WithXYSteps(0, 2)});
  m.SetDataSet("a", Line({{0, 0}}));
  m.DrawBrailleAll();
  // Labels 0, 33, 67 and 100 (graph height 6): origin column 3, dots from column 4.
  const std::string bottom = m.View().substr(m.View().rfind('\n') + 1);
  EXPECT_EQ(bottom, "  0│⡀       ");
}

}  // namespace
}  // namespace kestu::tchart
