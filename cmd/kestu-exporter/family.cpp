/*
 * Gathers labelled series into one family, cleaning label values on the way in, and gives it up by
 * move, so a Family is finished once MoveInto has run.
 */
#include "cmd/kestu-exporter/family.h"

#include <charconv>

#include "lib/text/sanitize.h"

namespace kestu::exporter {

Family::Family(std::string name, std::string help, prometheus::MetricType type) {
  f_.name = std::move(name);
  f_.help = std::move(help);
  f_.type = type;
}

void Family::Add(Labels labels, double value) {
  prometheus::ClientMetric m;
  for (auto& l : labels) l.value = text::Sanitize(l.value);
  m.label = std::move(labels);
  if (f_.type == prometheus::MetricType::Counter)
    m.counter.value = value;
  else
    m.gauge.value = value;
  f_.metric.push_back(std::move(m));
}

void Family::MoveInto(std::vector<prometheus::MetricFamily>& out) {
  if (!f_.metric.empty()) out.push_back(std::move(f_));
}

// The float overload of to_chars yields the short text; widening to double first would print
// 45.29999923706055.
double Figure(float f) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc{}) return f;
  double d = f;
  std::from_chars(buf, end, d);
  return d;
}

}  // namespace kestu::exporter
