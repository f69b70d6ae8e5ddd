#pragma once

// A line chart over a cell canvas: expected and visible ranges on both axes, ranges that grow
// to take in new points, a plotting area left beside the axes and their labels, and label
// formatters. What is drawn inside the plotting area is up to the user of the chart.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/chart/canvas.h"
#include "lib/chart/geometry.h"
#include "lib/chart/zone.h"
#include "lib/style/style.h"

namespace kestu::chart {

class LineChart;

// How a data set's line is drawn; the braille drawing has one way only and ignores it.
using LineStyle = int;
constexpr LineStyle kThinLineStyle = 0;
constexpr LineStyle kArcLineStyle = 1;

using LabelFormatter = std::function<std::string(int index, double value)>;
// Handles one input message (any type) for the chart.
using UpdateHandler = std::function<void(LineChart&, const std::any&)>;
using Option = std::function<void(LineChart&)>;

Option WithXYSteps(int x, int y);
Option WithXLabelFormatter(LabelFormatter f);
Option WithYLabelFormatter(LabelFormatter f);
// Every bound of the expected range grows to take in new points.
Option WithAutoXYRange();
Option WithUpdateHandler(UpdateHandler h);

// Prints the value with no decimal places.
std::string DefaultLabelFormatter(int index, double value);

class LineChart {
 public:
  LineChart() : LineChart(0, 0, 0, 1, 0, 1, {}) {}
  // A chart of w × h cells whose visible ranges equal the expected ones; the options run in
  // order, then the plotting area is computed.
  LineChart(int w, int h, double min_x, double max_x, double min_y, double max_y,
            const std::vector<Option>& opts);

  chart::Canvas& Canvas() { return canvas_; }
  const chart::Canvas& Canvas() const { return canvas_; }
  int Width() const { return canvas_.Width(); }
  int Height() const { return canvas_.Height(); }

  double MinX() const { return min_x_; }
  double MaxX() const { return max_x_; }
  double MinY() const { return min_y_; }
  double MaxY() const { return max_y_; }
  double ViewMinX() const { return view_min_x_; }
  double ViewMaxX() const { return view_max_x_; }
  double ViewMinY() const { return view_min_y_; }
  double ViewMaxY() const { return view_max_y_; }

  bool AutoMinX() const { return auto_min_x_; }
  bool AutoMaxX() const { return auto_max_x_; }
  bool AutoMinY() const { return auto_min_y_; }
  bool AutoMaxY() const { return auto_max_y_; }
  void SetAutoXYRange(bool on);

  int XStep() const { return x_step_; }
  int YStep() const { return y_step_; }
  // Each recomputes the plotting area.
  void SetXStep(int step);
  void SetYStep(int step);

  int GraphWidth() const { return graph_width_; }
  int GraphHeight() const { return graph_height_; }
  Point Origin() const { return origin_; }
  void UpdateGraphSizes();

  // The expected Y range, only the two numbers.
  void SetYRange(double min, double max);
  // The visible Y range clamped into the expected one; applied (and the plotting area
  // recomputed) only when the clamped minimum is below the clamped maximum.
  void SetViewYRange(double min, double max);
  // The same for X.
  void SetViewXRange(double min, double max);

  // Grows every bound whose growth flag is on and which `p` lies strictly beyond; a visible
  // bound follows while it equals the expected one. True when a visible bound moved.
  bool GrowRanges(Float64Point p);

  const LabelFormatter& XLabelFormatter() const { return x_label_; }
  const LabelFormatter& YLabelFormatter() const { return y_label_; }
  void SetXLabelFormatter(LabelFormatter f) { x_label_ = std::move(f); }
  void SetYLabelFormatter(LabelFormatter f) { y_label_ = std::move(f); }

  void SetUpdateHandler(UpdateHandler h) { handler_ = std::move(h); }

  // Gives the chart a zone id of the manager's when it has none.
  void SetZoneManager(std::shared_ptr<ZoneManager> zm);
  int ZoneID() const { return zone_id_; }

  style::Style axis_style;
  style::Style label_style;

  void Clear() { canvas_.Clear(); }
  // The axis lines through the origin and the labels of every axis whose step is above 0.
  void DrawXYAxisAndLabel();

  // The canvas as text; marked as the chart's zone when there is a zone manager.
  std::string View() const;

 private:
  std::vector<std::string> YLabels() const;
  void DrawYLabels();
  void DrawXLabels();

  chart::Canvas canvas_;
  double min_x_, max_x_, min_y_, max_y_;
  double view_min_x_, view_max_x_, view_min_y_, view_max_y_;
  bool auto_min_x_ = false, auto_max_x_ = false, auto_min_y_ = false, auto_max_y_ = false;
  int x_step_ = 0, y_step_ = 0;
  int graph_width_ = 0, graph_height_ = 0;
  Point origin_;
  LabelFormatter x_label_ = DefaultLabelFormatter;
  LabelFormatter y_label_ = DefaultLabelFormatter;
  UpdateHandler handler_;  // kept as the charts are configured; nothing passes messages to it
  std::shared_ptr<chart::ZoneManager> zone_manager_;
  int zone_id_ = 0;
};

}  // namespace kestu::chart
