#include "cmd/kestu/tchart/tchart.h"

#include <cmath>

#include "cmd/kestu/tchart/updatehandler.h"

namespace kestu::tchart {

double epochSeconds(Clock::time_point t) {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
}

Model New(int w, int h, const std::vector<Option>& opts) { return New(Clock::now(), w, h, opts); }

Model New(Clock::time_point now, int w, int h, const std::vector<Option>& opts) {
  const double start = epochSeconds(now);
  Model m(chart::LineChart(
      w, h, start, start + 1, 0, 1,
      {chart::WithXYSteps(4, 2), chart::WithXLabelFormatter(DateTimeLabelFormatter()),
       chart::WithAutoXYRange(), chart::WithUpdateHandler(DateUpdateHandler(1))}));
  m.dLineStyle = chart::ArcLineStyle;
  for (const auto& opt : opts) opt(m);
  m.UpdateGraphSizes();
  m.rescaleData();
  if (!m.dSets.contains("default")) m.dSets.emplace("default", m.newDataSet());
  return m;
}

chart::Float64Point Model::viewOffset() const { return {ViewMinX(), ViewMinY()}; }

chart::Float64Point Model::viewScale() const {
  // An empty or unbounded range would make every scaled copy NaN or infinite.
  auto ratio = [](double cells, double span) {
    const double r = cells / span;
    return span > 0 && std::isfinite(r) ? r : 0.0;
  };
  return {ratio(GraphWidth(), ViewMaxX() - ViewMinX()), ratio(Origin().Y, ViewMaxY() - ViewMinY())};
}

dataSet Model::newDataSet() const {
  return dataSet{dLineStyle, dStyle, chart::ScaledBuffer(viewOffset(), viewScale())};
}

void Model::rescaleData() {
  const auto offset = viewOffset();
  const auto scale = viewScale();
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

void Model::SetDataSet(const std::string& n, const std::vector<TimePoint>& t) {
  std::vector<chart::Float64Point> points;
  points.reserve(t.size());
  for (const auto& tp : t) {
    const chart::Float64Point p{epochSeconds(tp.Time), tp.Value};
    points.push_back(p);
    // A value that is not a finite number would stretch the view to infinity.
    if (!std::isfinite(p.Y)) continue;
    if (GrowRanges(p)) {
      UpdateGraphSizes();
      rescaleData();
    }
  }
  auto it = dSets.find(n);
  if (it == dSets.end()) it = dSets.emplace(n, newDataSet()).first;
  it->second.tBuf.SetData(std::move(points));
}

}  // namespace kestu::tchart
