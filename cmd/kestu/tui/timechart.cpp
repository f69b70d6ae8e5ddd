/*
 * Keeps a list of timed values for each data set and draws the part inside a window of 2 × width
 * seconds as a line chart. New values arrive through Update or PutPoint, which builds a new chart
 * model, merges and trims each list in its own task, loads the results into the model and draws
 * it. Resize pads the lists and then takes the same path, and View returns the drawn text without
 * its top row. One lock guards the lists and another the chart with its styles; no method holds
 * both at once.
 */
#include "cmd/kestu/tui/timechart.h"

#include <algorithm>
#include <mutex>

#include "cmd/kestu/tchart/options.h"
#include "lib/tasks/group.h"

namespace kestu::tui {
namespace {

using tchart::Clock;
using tchart::TimePoint;

// The points of `all` from the first one inside the window on, sorted by time. When every
// point is older than the window, nothing is dropped. Points later than `now` are dropped: the
// wall clock was stepped back, and they would stand right of the newest point for as long as
// the step.
std::vector<TimePoint> trimToWindow(std::vector<TimePoint> all, Clock::time_point cutoff,
                                    Clock::time_point now) {
  std::erase_if(all, [&](const TimePoint& p) { return p.Time > now; });
  std::sort(all.begin(), all.end(),
            [](const TimePoint& a, const TimePoint& b) { return a.Time < b.Time; });
  // The window includes its own start: at width 10 and one point a second, the points from now -
  // 20 s to now stay, 21 in all. The search relies on the sort above, since everything from the
  // first match on is kept.
  auto first =
      std::find_if(all.begin(), all.end(), [&](const TimePoint& p) { return p.Time >= cutoff; });
  if (first == all.end()) return all;
  return std::vector<TimePoint>(first, all.end());
}

}  // namespace

std::unique_ptr<MyTimeChart> NewTimeChart(int64_t width, int64_t height, double vmin, double vmax,
                                          const std::map<std::string, std::string>& dataSet) {
  return NewTimeChart(width, height, vmin, vmax, dataSet, Clock::now());
}

std::unique_ptr<MyTimeChart> NewTimeChart(int64_t width, int64_t height, double vmin, double vmax,
                                          const std::map<std::string, std::string>& dataSet,
                                          Clock::time_point now) {
  auto m = std::make_unique<MyTimeChart>();
  m->max = vmax;
  m->min = vmin;
  m->width = std::max<int64_t>(0, width);
  m->height = std::max<int64_t>(0, height);
  m->zM = std::make_shared<kestu::chart::ZoneManager>();

  std::vector<TimePoint> flat;
  // Runs from the newest point to the oldest and includes both ends of the window, so width 10
  // gives 21 points and width 0 gives one.
  for (int64_t i = 0; i <= 2 * m->width; ++i) flat.push_back({now - std::chrono::seconds(i), vmin});
  {
    std::unique_lock lock(m->lockDataSet);
    for (const auto& [name, colour] : dataSet) {
      m->dataSet[name] = flat;
      m->dataStyle[name] = style::Style().Foreground(colour);
    }
  }

  auto s = std::make_unique<tchart::Model>(m->newChart(now));
  {
    tasks::Group tasks;
    for (const auto& entry : dataSet) {
      tasks.Run([&, name = entry.first] {
        std::unique_lock lock(m->lockChart);
        s->SetDataSet(name, flat);
        s->SetDataSetStyle(name, m->dataStyle.at(name));
      });
    }
  }
  m->chart = std::move(s);
  return m;
}

tchart::Model MyTimeChart::newChart(Clock::time_point now) const {
  // One row more than `height` is asked for because View cuts the top one off; at height 0 a
  // single row is still built.
  return tchart::New(now, static_cast<int>(width), static_cast<int>(height) + 1,
                     {tchart::WithLineStyle(0), tchart::WithZoneManager(zM),
                      tchart::WithYRange(min, max), tchart::WithXYSteps(0, 0)});
}

void MyTimeChart::PutPoint(const TimePoints& points) { PutPoint(points, Clock::now()); }

void MyTimeChart::PutPoint(const TimePoints& points, Clock::time_point now) {
  auto s = std::make_unique<tchart::Model>(newChart(now));
  tchart::Model* building = s.get();
  {
    std::unique_lock lock(lockChart);
    chart = std::move(s);
  }
  // The names come from the kept lists, not from `points`, so a name the chart was not created
  // with is ignored, and one without new points is still trimmed and loaded.
  std::vector<std::string> names;
  for (const auto& [name, list] : dataSet) names.push_back(name);

  const Clock::time_point cutoff = now - std::chrono::seconds(2 * width);
  {
    tasks::Group tasks;
    for (const auto& name : names) {
      auto found = points.find(name);
      std::vector<TimePoint> newPoints =
          found == points.end() ? std::vector<TimePoint>{} : found->second;
      std::vector<TimePoint> oldPoints;
      {
        // Tasks started in earlier rounds of this loop may already be storing their lists, so the
        // copy is taken under the lock.
        std::shared_lock lock(lockDataSet);
        oldPoints = dataSet.at(name);
      }
      tasks.Run([this, building, name, cutoff, now, oldPoints = std::move(oldPoints),
                 newPoints = std::move(newPoints)]() mutable {
        oldPoints.insert(oldPoints.end(), newPoints.begin(), newPoints.end());
        std::vector<TimePoint> kept = trimToWindow(std::move(oldPoints), cutoff, now);
        {
          std::unique_lock lock(lockDataSet);
          dataSet[name] = kept;
        }
        // Merging and sorting run in parallel, but the tasks load the shared model one at a time.
        std::unique_lock lock(lockChart);
        building->SetDataSet(name, kept);
        building->SetDataSetStyle(name, dataStyle.at(name));
      });
    }
  }
  std::unique_lock lock(lockChart);
  chart->DrawXYAxisAndLabel();
  chart->DrawBrailleAll();
}

void MyTimeChart::SetColorProfile(style::Profile profile) {
  std::unique_lock lock(lockChart);
  // The stored styles change too, because PutPoint styles each new model from them.
  for (auto& [name, st] : dataStyle) {
    st.SetProfile(profile);
    chart->SetDataSetStyle(name, st);
  }
  chart->DrawXYAxisAndLabel();
  chart->DrawBrailleAll();
}

void MyTimeChart::Resize(int64_t width_, Clock::time_point now) {
  width = std::max<int64_t>(0, width_);
  const Clock::time_point start = now - std::chrono::seconds(2 * width);
  {
    std::unique_lock lock(lockDataSet);
    for (auto& [name, points] : dataSet) {
      // A new chart's lists run from newest to oldest until the first PutPoint, and front() below
      // must be the oldest point.
      std::sort(points.begin(), points.end(),
                [](const TimePoint& a, const TimePoint& b) { return a.Time < b.Time; });
      // A list is empty when trimming found only points later than its `now`; the filling then
      // starts one second before the present one.
      Clock::time_point oldest = points.empty() ? now : points.front().Time;
      std::vector<TimePoint> front;
      // Going from width 10 to 20 with points from now - 20 s on adds now - 21 s to now - 40 s, 20
      // points. For a narrower chart the loop adds nothing and PutPoint trims the list.
      for (Clock::time_point t = oldest - std::chrono::seconds(1); t >= start;
           t -= std::chrono::seconds(1)) {
        front.push_back({t, min});
      }
      points.insert(points.begin(), front.rbegin(), front.rend());
    }
  }
  // PutPoint takes lockDataSet itself, so the block above has to release it first.
  PutPoint({}, now);
}

term::Cmd MyTimeChart::Init() {
  std::unique_lock lock(lockChart);
  chart->DrawXYAxisAndLabel();
  chart->DrawBrailleAll();
  return {};
}

term::Cmd MyTimeChart::Update(const term::Msg& msg) {
  if (const auto* m = std::any_cast<MyTimeChartMsg>(&msg)) PutPoint(m->Points);
  return {};
}

std::string MyTimeChart::View() const {
  std::string text;
  {
    std::shared_lock lock(lockChart);
    text = zM->Scan(chart->View());
  }
  // The top row is blank by construction; cut it at its newline rather than by byte count so
  // that a styled or wide first row cannot shift the rest.
  const auto newline = text.find('\n');
  return newline == std::string::npos ? std::string() : text.substr(newline + 1);
}

}  // namespace kestu::tui
