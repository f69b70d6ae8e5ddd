#include "lib/chart/linechart.h"

#include <algorithm>
#include <cstdio>

#include "lib/style/style.h"

namespace chart {

Option WithXYSteps(int x, int y) {
  return [x, y](LineChart& c) {
    c.SetXStep(x);
    c.SetYStep(y);
  };
}

Option WithXLabelFormatter(LabelFormatter f) {
  return [f = std::move(f)](LineChart& c) { c.SetXLabelFormatter(f); };
}

Option WithYLabelFormatter(LabelFormatter f) {
  return [f = std::move(f)](LineChart& c) { c.SetYLabelFormatter(f); };
}

Option WithAutoXYRange() {
  return [](LineChart& c) { c.SetAutoXYRange(true); };
}

Option WithUpdateHandler(UpdateHandler h) {
  return [h = std::move(h)](LineChart& c) { c.SetUpdateHandler(h); };
}

std::string DefaultLabelFormatter(int, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", value);
  return buf;
}

LineChart::LineChart(int w, int h, double minX, double maxX, double minY, double maxY,
                     const std::vector<Option>& opts)
    : canvas_(w, h),
      minX_(minX),
      maxX_(maxX),
      minY_(minY),
      maxY_(maxY),
      viewMinX_(minX),
      viewMaxX_(maxX),
      viewMinY_(minY),
      viewMaxY_(maxY) {
  for (const auto& opt : opts) opt(*this);
  UpdateGraphSizes();
}

void LineChart::SetAutoXYRange(bool on) { autoMinX_ = autoMaxX_ = autoMinY_ = autoMaxY_ = on; }

void LineChart::SetXStep(int step) {
  xStep_ = step;
  UpdateGraphSizes();
}

void LineChart::SetYStep(int step) {
  yStep_ = step;
  UpdateGraphSizes();
}

std::vector<std::string> LineChart::yLabels() const {
  std::vector<std::string> labels;
  if (yStep_ <= 0 || graphHeight_ <= 0) return labels;
  const double per = (viewMaxY_ - viewMinY_) / graphHeight_;
  for (int i = 0; i <= graphHeight_; i += yStep_) labels.push_back(yLabel_(i, viewMinY_ + per * i));
  return labels;
}

void LineChart::UpdateGraphSizes() {
  const int w = canvas_.Width(), h = canvas_.Height();
  // The X axis and its labels take the bottom two rows.
  graphHeight_ = xStep_ > 0 ? std::max(0, h - 2) : h;
  origin_ = {0, xStep_ > 0 ? std::max(0, h - 2) : std::max(0, h - 1)};
  graphWidth_ = w;
  if (yStep_ > 0) {
    int widest = 0;
    for (const auto& l : yLabels()) widest = std::max(widest, style::Width(l));
    origin_.X = widest;
    graphWidth_ = std::max(0, w - widest - 1);
  }
}

void LineChart::SetYRange(double min, double max) {
  minY_ = min;
  maxY_ = max;
}

void LineChart::SetViewYRange(double min, double max) {
  const double lo = std::max(minY_, min), hi = std::min(maxY_, max);
  if (!(lo < hi)) return;
  viewMinY_ = lo;
  viewMaxY_ = hi;
  UpdateGraphSizes();
}

void LineChart::SetViewXRange(double min, double max) {
  const double lo = std::max(minX_, min), hi = std::min(maxX_, max);
  if (!(lo < hi)) return;
  viewMinX_ = lo;
  viewMaxX_ = hi;
  UpdateGraphSizes();
}

namespace {

// Moves `expected` out to `v` when v lies beyond it on the side given by `below`; the visible
// bound follows while it equals the expected one. True when the visible bound moved.
bool Grow(bool on, bool below, double v, double& expected, double& visible) {
  if (!on || !(below ? v < expected : v > expected)) return false;
  const bool follows = visible == expected;
  expected = v;
  if (follows) visible = v;
  return follows;
}

}  // namespace

bool LineChart::GrowRanges(Float64Point p) {
  bool moved = Grow(autoMinX_, true, p.X, minX_, viewMinX_);
  moved |= Grow(autoMaxX_, false, p.X, maxX_, viewMaxX_);
  moved |= Grow(autoMinY_, true, p.Y, minY_, viewMinY_);
  moved |= Grow(autoMaxY_, false, p.Y, maxY_, viewMaxY_);
  return moved;
}

void LineChart::SetZoneManager(std::shared_ptr<chart::ZoneManager> zm) {
  zoneManager_ = std::move(zm);
  if (zoneManager_ && zoneID_ == 0) zoneID_ = zoneManager_->NewZoneID();
}

void LineChart::DrawXYAxisAndLabel() {
  const int w = canvas_.Width();
  if (xStep_ > 0) {
    for (int x = yStep_ > 0 ? origin_.X : 0; x < w; ++x) {
      canvas_.SetCell({x, origin_.Y}, Cell{U'─', AxisStyle});
    }
  }
  if (yStep_ > 0) {
    for (int y = 0; y < origin_.Y; ++y) canvas_.SetCell({origin_.X, y}, Cell{U'│', AxisStyle});
    canvas_.SetCell(origin_, Cell{xStep_ > 0 ? U'└' : U'│', AxisStyle});
    drawYLabels();
  }
  if (xStep_ > 0) drawXLabels();
}

void LineChart::drawYLabels() {
  const auto labels = yLabels();
  std::string previous;
  for (size_t k = 0; k < labels.size(); ++k) {
    const int i = static_cast<int>(k) * yStep_;
    if (k > 0 && labels[k] == previous) continue;
    previous = labels[k];
    const int row = origin_.Y - i;
    if (row < 0) continue;
    canvas_.SetString({origin_.X - style::Width(labels[k]), row}, labels[k], LabelStyle);
  }
}

void LineChart::drawXLabels() {
  const int row = origin_.Y + 1;
  const double per = graphWidth_ > 0 ? (viewMaxX_ - viewMinX_) / graphWidth_ : 0;
  std::string previous;
  bool any = false;
  for (int i = 0; i < graphWidth_; i += xStep_) {
    const int col = origin_.X + i;
    const std::optional<Cell> left = canvas_.At({col - 1, row});
    if (left && left->Rune != 0) continue;
    const std::string label = xLabel_(i, viewMinX_ + per * i);
    if ((any && label == previous) || col + style::Width(label) > canvas_.Width()) continue;
    canvas_.SetString({col, row}, label, LabelStyle);
    previous = label;
    any = true;
  }
}

std::string LineChart::View() const {
  std::string text = canvas_.View();
  if (zoneManager_) return zoneManager_->Mark(zoneID_, text);
  return text;
}

}  // namespace chart
