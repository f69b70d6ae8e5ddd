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

namespace chart {

class LineChart;

// How a data set's line is drawn; the braille drawing has one way only and ignores it.
using LineStyle = int;
constexpr LineStyle ThinLineStyle = 0;
constexpr LineStyle ArcLineStyle = 1;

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
  LineChart(int w, int h, double minX, double maxX, double minY, double maxY,
            const std::vector<Option>& opts);

  chart::Canvas& Canvas() { return canvas_; }
  const chart::Canvas& Canvas() const { return canvas_; }
  int Width() const { return canvas_.Width(); }
  int Height() const { return canvas_.Height(); }

  double MinX() const { return minX_; }
  double MaxX() const { return maxX_; }
  double MinY() const { return minY_; }
  double MaxY() const { return maxY_; }
  double ViewMinX() const { return viewMinX_; }
  double ViewMaxX() const { return viewMaxX_; }
  double ViewMinY() const { return viewMinY_; }
  double ViewMaxY() const { return viewMaxY_; }

  bool AutoMinX() const { return autoMinX_; }
  bool AutoMaxX() const { return autoMaxX_; }
  bool AutoMinY() const { return autoMinY_; }
  bool AutoMaxY() const { return autoMaxY_; }
  void SetAutoXYRange(bool on);

  int XStep() const { return xStep_; }
  int YStep() const { return yStep_; }
  // Each recomputes the plotting area.
  void SetXStep(int step);
  void SetYStep(int step);

  int GraphWidth() const { return graphWidth_; }
  int GraphHeight() const { return graphHeight_; }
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

  const LabelFormatter& XLabelFormatter() const { return xLabel_; }
  const LabelFormatter& YLabelFormatter() const { return yLabel_; }
  void SetXLabelFormatter(LabelFormatter f) { xLabel_ = std::move(f); }
  void SetYLabelFormatter(LabelFormatter f) { yLabel_ = std::move(f); }

  void SetUpdateHandler(UpdateHandler h) { handler_ = std::move(h); }

  // Gives the chart a zone id of the manager's when it has none.
  void SetZoneManager(std::shared_ptr<ZoneManager> zm);
  int ZoneID() const { return zoneID_; }

  style::Style AxisStyle;
  style::Style LabelStyle;

  void Clear() { canvas_.Clear(); }
  // The axis lines through the origin and the labels of every axis whose step is above 0.
  void DrawXYAxisAndLabel();

  // The canvas as text; marked as the chart's zone when there is a zone manager.
  std::string View() const;

 private:
  std::vector<std::string> yLabels() const;
  void drawYLabels();
  void drawXLabels();

  chart::Canvas canvas_;
  double minX_, maxX_, minY_, maxY_;
  double viewMinX_, viewMaxX_, viewMinY_, viewMaxY_;
  bool autoMinX_ = false, autoMaxX_ = false, autoMinY_ = false, autoMaxY_ = false;
  int xStep_ = 0, yStep_ = 0;
  int graphWidth_ = 0, graphHeight_ = 0;
  Point origin_;
  LabelFormatter xLabel_ = DefaultLabelFormatter;
  LabelFormatter yLabel_ = DefaultLabelFormatter;
  UpdateHandler handler_;  // kept as the charts are configured; nothing passes messages to it
  std::shared_ptr<chart::ZoneManager> zoneManager_;
  int zoneID_ = 0;
};

}  // namespace chart
