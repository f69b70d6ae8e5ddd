/*
 * Keeps an expected and a visible range for both axes, works out the plotting area from the steps
 * and labels, and draws axes and labels into the canvas. The width of the Y labels depends on the
 * visible Y range, the Y step and the formatter, so UpdateGraphSizes has to run after any of them
 * changes. The step and view setters do that themselves; GrowRanges, SetYRange and the formatter
 * setters leave it to the caller.
 */
#include "lib/chart/linechart.h"

#include <algorithm>
#include <charconv>

#include "lib/style/style.h"

namespace kestu::chart {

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
  // What "%.0f" prints, without the format machinery: the plotting area asks for every label
  // each time it is computed.
  char buf[400];  // room for the largest double in fixed notation
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 0).ptr;
  return std::string(buf, end);
}

LineChart::LineChart(int w, int h, double min_x, double max_x, double min_y, double max_y,
                     const std::vector<Option>& opts)
    : canvas_(w, h),
      min_x_(min_x),
      max_x_(max_x),
      min_y_(min_y),
      max_y_(max_y),
      view_min_x_(min_x),
      view_max_x_(max_x),
      view_min_y_(min_y),
      view_max_y_(max_y) {
  // A Y formatter option changes the label width without recomputing, so the area is computed once
  // more after all options have run.
  for (const auto& opt : opts) opt(*this);
  UpdateGraphSizes();
}

void LineChart::SetAutoXYRange(bool on) {
  auto_min_x_ = auto_max_x_ = auto_min_y_ = auto_max_y_ = on;
}

void LineChart::SetXStep(int step) {
  x_step_ = step;
  UpdateGraphSizes();
}

void LineChart::SetYStep(int step) {
  y_step_ = step;
  UpdateGraphSizes();
}

std::vector<std::string> LineChart::YLabels() const {
  std::vector<std::string> labels;
  if (y_step_ <= 0 || graph_height_ <= 0) return labels;
  // The loop includes i == graph_height_, one label more than there are rows at step 1: 3 rows
  // over [0, 30] give 0, 10, 20 and 30.
  const double per = (view_max_y_ - view_min_y_) / graph_height_;
  for (int i = 0; i <= graph_height_; i += y_step_)
    labels.push_back(y_label_(i, view_min_y_ + per * i));
  return labels;
}

void LineChart::UpdateGraphSizes() {
  const int w = canvas_.Width(), h = canvas_.Height();
  // The X axis and its labels take the bottom two rows.
  graph_height_ = x_step_ > 0 ? std::max(0, h - 2) : h;
  // Without an X axis the origin shares the bottom plotting row, so origin_.y is graph_height_ - 1
  // instead of graph_height_.
  origin_ = {0, x_step_ > 0 ? std::max(0, h - 2) : std::max(0, h - 1)};
  graph_width_ = w;
  // YLabels reads graph_height_, which must therefore be set first. The extra column is the axis
  // line: a width of 20 with the label "1000" leaves 20 - 4 - 1 = 15.
  if (y_step_ > 0) {
    int widest = 0;
    for (const auto& l : YLabels()) widest = std::max(widest, style::Width(l));
    origin_.x = widest;
    graph_width_ = std::max(0, w - widest - 1);
  }
}

void LineChart::SetYRange(double min, double max) {
  min_y_ = min;
  max_y_ = max;
}

void LineChart::SetViewYRange(double min, double max) {
  // Clamping uses the expected range as it is now, so when both change, SetYRange has to come
  // first. Within [0, 100], a request for (100, 300) clamps to 100 and 100 and the old view stays.
  const double lo = std::max(min_y_, min), hi = std::min(max_y_, max);
  if (!(lo < hi)) return;
  view_min_y_ = lo;
  view_max_y_ = hi;
  UpdateGraphSizes();
}

void LineChart::SetViewXRange(double min, double max) {
  const double lo = std::max(min_x_, min), hi = std::min(max_x_, max);
  if (!(lo < hi)) return;
  view_min_x_ = lo;
  view_max_x_ = hi;
  UpdateGraphSizes();
}

namespace {

// Moves `expected` out to `v` when v lies beyond it on the side given by `below`; the visible
// bound follows while it equals the expected one. True when the visible bound moved.
bool Grow(bool on, bool below, double v, double& expected, double& visible) {
  // The comparison is strict and false for NaN, so a NaN coordinate never changes a range.
  if (!on || !(below ? v < expected : v > expected)) return false;
  // Has to be read before `expected` is overwritten, or the two would no longer match and the view
  // would stop following.
  const bool follows = visible == expected;
  expected = v;
  if (follows) visible = v;
  return follows;
}

}  // namespace

bool LineChart::GrowRanges(Float64Point p) {
  // The calls are joined with |= because || would stop at the first bound that moved and leave the
  // others without growing.
  bool moved = Grow(auto_min_x_, true, p.x, min_x_, view_min_x_);
  moved |= Grow(auto_max_x_, false, p.x, max_x_, view_max_x_);
  moved |= Grow(auto_min_y_, true, p.y, min_y_, view_min_y_);
  moved |= Grow(auto_max_y_, false, p.y, max_y_, view_max_y_);
  return moved;
}

void LineChart::SetZoneManager(std::shared_ptr<chart::ZoneManager> zm) {
  zone_manager_ = std::move(zm);
  // An id of 0 counts as none, so setting a manager again keeps the id already given.
  if (zone_manager_ && zone_id_ == 0) zone_id_ = zone_manager_->NewZoneID();
}

void LineChart::DrawXYAxisAndLabel() {
  const int w = canvas_.Width();
  if (x_step_ > 0) {
    for (int x = y_step_ > 0 ? origin_.x : 0; x < w; ++x) {
      canvas_.SetCell({x, origin_.y}, Cell{U'─', axis_style});
    }
  }
  if (y_step_ > 0) {
    for (int y = 0; y < origin_.y; ++y) canvas_.SetCell({origin_.x, y}, Cell{U'│', axis_style});
    // Drawn after both lines, as the corner replaces the first cell of the horizontal one.
    canvas_.SetCell(origin_, Cell{x_step_ > 0 ? U'└' : U'│', axis_style});
    DrawYLabels();
  }
  if (x_step_ > 0) DrawXLabels();
}

void LineChart::DrawYLabels() {
  const auto labels = YLabels();
  std::string previous;
  for (size_t k = 0; k < labels.size(); ++k) {
    const int i = static_cast<int>(k) * y_step_;
    // Neighbouring rows can round to the same text; only the lowest of them is labelled. Over [0,
    // 1] with 4 rows, 0, 0.25 and 0.5 all print "0".
    if (k > 0 && labels[k] == previous) continue;
    previous = labels[k];
    const int row = origin_.y - i;
    // Without an X axis the label for i == graph_height_ would land on row -1.
    if (row < 0) continue;
    canvas_.SetString({origin_.x - style::Width(labels[k]), row}, labels[k], label_style);
  }
}

void LineChart::DrawXLabels() {
  const int row = origin_.y + 1;
  const double per = graph_width_ > 0 ? (view_max_x_ - view_min_x_) / graph_width_ : 0;
  std::string previous;
  bool any = false;
  for (int i = 0; i < graph_width_; i += x_step_) {
    const int col = origin_.x + i;
    // A filled cell just left of the start means an earlier label reaches this far, so labels keep
    // at least one empty cell between them. At column 0 there is no such cell and the label is
    // free to start.
    const std::optional<Cell> left = canvas_.At({col - 1, row});
    if (left && left->rune != 0) continue;
    const std::string label = x_label_(i, view_min_x_ + per * i);
    // A label that would run past the right edge is left out whole rather than cut.
    if ((any && label == previous) || col + style::Width(label) > canvas_.Width()) continue;
    canvas_.SetString({col, row}, label, label_style);
    previous = label;
    any = true;
  }
}

std::string LineChart::View() const {
  std::string text = canvas_.View();
  if (zone_manager_) return zone_manager_->Mark(zone_id_, text);
  return text;
}

}  // namespace kestu::chart
