/*
 * Supplies date labels for a chart's X axis and key handlers that pan and zoom its visible range.
 * The label closure remembers the last year printed, so labels must be requested in drawing order
 * from index 0; the key closures hold only their increment and read the ranges from the chart each
 * time.
 */
#include "cmd/kestu/tchart/updatehandler.h"

#include <any>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "lib/term/program.h"

namespace kestu::tchart {

chart::LabelFormatter DateTimeLabelFormatter() {
  // Shared, so copies of the formatter go on with the same year.
  auto yearLabel = std::make_shared<std::string>();
  return [yearLabel](int i, double v) -> std::string {
    if (i == 0) yearLabel->clear();
    // Far outside the calendar there is no date to print.
    if (!std::isfinite(v) || std::fabs(v) > 1e15) return "";
    const auto seconds = static_cast<std::time_t>(v);
    std::tm tm{};
    if (gmtime_r(&seconds, &tm) == nullptr) return "";
    char monthDay[16], year[16];
    std::snprintf(monthDay, sizeof monthDay, "%02d/%02d", tm.tm_mon + 1, tm.tm_mday);
    std::snprintf(year, sizeof year, "'%02d", ((tm.tm_year + 1900) % 100 + 100) % 100);
    if (*yearLabel == year) return monthDay;
    *yearLabel = year;
    return std::string(year) + " " + monthDay;
  };
}

chart::UpdateHandler XAxisUpdateHandler(double increment) {
  return [increment](chart::LineChart& c, const std::any& msg) {
    const auto* key = std::any_cast<term::KeyMsg>(&msg);
    if (key == nullptr) return;
    const double lo = c.ViewMinX(), hi = c.ViewMaxX();
    const std::string& k = key->String();
    if (k == "left" && lo - increment >= c.MinX()) {
      // A step past the limit is dropped whole, not shortened.
      c.SetViewXRange(lo - increment, hi - increment);
    } else if (k == "right" && hi + increment <= c.MaxX()) {
      c.SetViewXRange(lo + increment, hi + increment);
    } else if (k == "up") {
      // Both ends move, so 30..70 by 10 becomes 40..60.
      c.SetViewXRange(lo + increment, hi - increment);
    } else if (k == "down") {
      c.SetViewXRange(lo - increment, hi + increment);
    }
  };
}

chart::UpdateHandler DateUpdateHandler(int64_t i) {
  // X values are in seconds, 86400 a day.
  return XAxisUpdateHandler(86400.0 * static_cast<double>(i));
}

}  // namespace kestu::tchart
