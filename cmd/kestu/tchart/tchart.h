#pragma once

// A line chart over time with named data sets, drawn as braille lines.

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "lib/chart/braille.h"
#include "lib/chart/buffer.h"
#include "lib/chart/linechart.h"
#include "lib/style/style.h"
#include "lib/term/program.h"

namespace kestu::tchart {

using Clock = std::chrono::system_clock;

struct TimePoint {
  Clock::time_point Time;
  double Value = 0;
};

struct dataSet {
  chart::LineStyle LineStyle = chart::kThinLineStyle;
  style::Style Style;
  chart::ScaledBuffer tBuf{{0, 0}, {1, 1}};
};

class Model;
using Option = std::function<void(Model&)>;

class Model : public chart::LineChart {
 public:
  explicit Model(chart::LineChart base) : chart::LineChart(std::move(base)) {}

  // The expected Y range; the visible one is left as it is.
  void SetYRange(double min, double max);
  // The visible Y range, clamped into the expected one.
  void SetViewYRange(double min, double max);
  void SetLineStyle(chart::LineStyle ls);
  void SetDataSetLineStyle(const std::string& n, chart::LineStyle ls);
  void SetDataSetStyle(const std::string& n, const style::Style& s);
  // Replaces the points of data set `n`, growing the ranges to take them in.
  void SetDataSet(const std::string& n, const std::vector<TimePoint>& t);

  term::Cmd Init() const { return {}; }

  // Draws every data set with points, in the byte order of their names.
  void DrawBrailleAll();
  // Draws the named data sets in the order given; an empty data set ends the drawing.
  void DrawBrailleDataSets(const std::vector<std::string>& names);

  // For use inside the package.
  dataSet newDataSet() const;
  void rescaleData();

  chart::LineStyle dLineStyle = chart::kArcLineStyle;
  style::Style dStyle;
  std::map<std::string, dataSet> dSets;

 private:
  chart::Float64Point ViewOffset() const;
  chart::Float64Point ViewScale() const;
  void DrawDataSet(const dataSet& ds);
};

// Calls `draw(a, b)` with the grid dots of the ends of every segment of `points` on a grid
// `w` cells wide: each point with the next one (the last with itself). A segment wholly left
// or right of the grid, or with an end that is not a finite number, is left out.
template <class Draw>
void ForEachSegment(const chart::BrailleGrid& grid, int w,
                    const std::vector<chart::Float64Point>& points, Draw draw) {
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& p1 = points[i];
    const auto& p2 = points[std::min(i + 1, points.size() - 1)];
    if ((p1.x < 0 && p2.x < 0) || (p1.x > w && p2.x > w)) continue;
    const auto d1 = grid.GridPoint(p1), d2 = grid.GridPoint(p2);
    if (!d1 || !d2) continue;
    draw(*d1, *d2);
  }
}

// A chart of w × h cells whose X range starts at the current second.
Model New(int w, int h, const std::vector<Option>& opts = {});
// The same with the current time given.
Model New(Clock::time_point now, int w, int h, const std::vector<Option>& opts = {});

// A time as whole seconds since the Unix epoch, the fraction dropped.
double EpochSeconds(Clock::time_point t);

}  // namespace kestu::tchart
