/*
 * Keeps named series of timed values and scales them to chart cells. Each data set's buffer
 * carries its own copy of the view's offset and scale, so a change of range or graph size made
 * here is followed by rescaleData, which passes the new ones to all sets.
 */
#include "cmd/kestu/tchart/tchart.h"

#include <cmath>

#include "cmd/kestu/tchart/updatehandler.h"

namespace kestu::tchart {

// Whole seconds only: points within the same second get the same x.
double EpochSeconds(Clock::time_point t) {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

Model New(int w, int h, const std::vector<Option>& opts) { return New(Clock::now(), w, h, opts); }

Model New(Clock::time_point now, int w, int h, const std::vector<Option>& opts) {
  const double start = EpochSeconds(now);
  Model m(chart::LineChart(
      w, h, start, start + 1, 0, 1,
      {chart::WithXYSteps(4, 2), chart::WithXLabelFormatter(DateTimeLabelFormatter()),
       chart::WithAutoXYRange(), chart::WithUpdateHandler(DateUpdateHandler(1))}));
  m.dLineStyle = chart::kArcLineStyle;
  for (const auto& opt : opts) opt(m);
  // Options may change the axis steps, so the sizes come after them, and the scales, which depend
  // on the sizes, last.
  m.UpdateGraphSizes();
  m.rescaleData();
  if (!m.dSets.contains("default")) m.dSets.emplace("default", m.newDataSet());
  return m;
}

chart::Float64Point Model::ViewOffset() const { return {ViewMinX(), ViewMinY()}; }

chart::Float64Point Model::ViewScale() const {
  // An empty or unbounded range would make every scaled copy NaN or infinite.
  auto ratio = [](double cells, double span) {
    const double r = cells / span;
    return span > 0 && std::isfinite(r) ? r : 0.0;
  };
  // Y is scaled to the origin's row, not the full graph height: on a chart 6 high without axes
  // that is 5, so the maximum lands on row 1 and the top row stays blank.
  return {ratio(GraphWidth(), ViewMaxX() - ViewMinX()), ratio(Origin().y, ViewMaxY() - ViewMinY())};
}

dataSet Model::newDataSet() const {
  return dataSet{dLineStyle, dStyle, chart::ScaledBuffer(ViewOffset(), ViewScale())};
}

void Model::rescaleData() {
  const auto offset = ViewOffset();
  const auto scale = ViewScale();
  for (auto& [name, ds] : dSets) {
    ds.tBuf.SetOffset(offset);
    ds.tBuf.SetScale(scale);
  }
}

void Model::SetYRange(double min, double max) {
  chart::LineChart::SetYRange(min, max);
  rescaleData();
}

void Model::SetViewYRange(double min, double max) {
  chart::LineChart::SetViewYRange(min, max);
  rescaleData();
}

void Model::SetLineStyle(chart::LineStyle ls) {
  dLineStyle = ls;
  SetDataSetLineStyle("default", ls);
}

void Model::SetDataSetLineStyle(const std::string& n, chart::LineStyle ls) {
  auto it = dSets.try_emplace(n, newDataSet()).first;
  it->second.LineStyle = ls;
}

void Model::SetDataSetStyle(const std::string& n, const style::Style& s) {
  auto it = dSets.try_emplace(n, newDataSet()).first;
  it->second.Style = s;
}

// Replaces the set's points; values that are not finite are kept but do not grow the ranges.
void Model::SetDataSet(const std::string& n, const std::vector<TimePoint>& t) {
  std::vector<chart::Float64Point> points;
  points.reserve(t.size());
  for (const auto& tp : t) {
    const chart::Float64Point p{EpochSeconds(tp.Time), tp.Value};
    points.push_back(p);
    // A value that is not a finite number would stretch the view to infinity.
    if (!std::isfinite(p.y)) continue;
    if (GrowRanges(p)) {
      UpdateGraphSizes();
      rescaleData();
    }
  }
  // Looked up only after the loop, so a new set starts with the grown ranges.
  auto it = dSets.find(n);
  if (it == dSets.end()) it = dSets.emplace(n, newDataSet()).first;
  it->second.tBuf.SetData(std::move(points));
}

}  // namespace kestu::tchart
