#pragma once

// A rolling window of recent values drawn as a braille line chart, one data set per name.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "cmd/kestu/tchart/tchart.h"
#include "lib/chart/zone.h"
#include "lib/style/style.h"
#include "lib/term/program.h"

namespace kestu::tui {

using TimePoints = std::map<std::string, std::vector<tchart::TimePoint>>;

// New points for the widget's data sets.
struct MyTimeChartMsg {
  TimePoints Points;
};

class MyTimeChart : public term::Model {
 public:
  term::Cmd Init() override;
  term::Cmd Update(const term::Msg& msg) override;
  // `height` rows of `width` cells: the chart without its top row.
  std::string View() const override;

  // Merges the points into the kept ones, keeps the last 2 × width seconds and rebuilds the
  // chart from them, one task per data set.
  void PutPoint(const TimePoints& points);
  void PutPoint(const TimePoints& points, tchart::Clock::time_point now);

  // Draws the data sets in `profile` from now on, instead of in what the terminal shows.
  void SetColorProfile(style::Profile profile);

  // Makes the chart `width` cells wide and rebuilds it for the moment `now`. A wider window
  // than the kept points cover is filled in front with `min`, as a new chart starts.
  void Resize(int64_t width, tchart::Clock::time_point now);

  // The chart of 1 + height rows built for the moment `now`.
  tchart::Model newChart(tchart::Clock::time_point now) const;

  std::unique_ptr<tchart::Model> chart;
  std::shared_ptr<kestu::chart::ZoneManager> zM;
  TimePoints dataSet;
  int64_t width = 0;
  int64_t height = 0;
  double max = 0;
  double min = 0;
  std::map<std::string, style::Style> dataStyle;
  mutable std::shared_mutex lockDataSet;
  mutable std::shared_mutex lockChart;
};

// `dataSet` maps each data set's name to its colour ("#rrggbb" or "#rrggbbaa"). Every data set
// starts as a flat line at `vmin` over the whole window.
std::unique_ptr<MyTimeChart> NewTimeChart(int64_t width, int64_t height, double vmin, double vmax,
                                          const std::map<std::string, std::string>& dataSet);
std::unique_ptr<MyTimeChart> NewTimeChart(int64_t width, int64_t height, double vmin, double vmax,
                                          const std::map<std::string, std::string>& dataSet,
                                          tchart::Clock::time_point now);

}  // namespace kestu::tui
