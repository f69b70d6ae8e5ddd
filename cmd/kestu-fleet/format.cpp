/*
 * Turns figures into the short texts of the screen's columns. The functions that take an optional
 * write kUnknown for a missing one, except DeviceCell, which draws a dot; a known figure gets its
 * unit and precision by its size. Fit and Paint work on finished text and set its width and
 * colour.
 */
#include "cmd/kestu-fleet/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cmd/kestu-fleet/theme.h"
#include "lib/progress/progress.h"
#include "lib/style/style.h"

namespace kestu::fleet {
namespace {

// The format reaches snprintf as a run-time value, so each caller must match it to its arguments.
// Text beyond 63 characters is cut.
template <typename... Args>
std::string Printf(const char* fmt, Args... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

std::string Percent(std::optional<double> ratio) {
  return ratio ? Printf("%.1f%%", *ratio * 100) : std::string(kUnknown);
}

std::string GiB(std::optional<double> bytes) {
  if (!bytes) return std::string(kUnknown);
  const double g = *bytes / (1024.0 * 1024 * 1024);
  // Changes unit at 1000, not 1024, to save a column: 1000 GiB gives "1.0T".
  if (g >= 1000) return Printf("%.1fT", g / 1024);
  return Printf("%.1fG", g);
}

std::string Memory(std::optional<double> used, std::optional<double> total) {
  // With one side known the other still shows as unknown, as in "N/A/64.0G".
  if (!used && !total) return std::string(kUnknown);
  return GiB(used) + "/" + GiB(total);
}

std::string Celsius(std::optional<double> c) {
  return c ? Printf("%.1fC", *c) : std::string(kUnknown);
}

std::string Watts(std::optional<double> w) {
  if (!w) return std::string(kUnknown);
  if (std::abs(*w) >= 10000) return Printf("%.1fkW", *w / 1000);
  return Printf("%.0fW", *w);
}

std::string Count(std::optional<int> n) { return n ? std::to_string(*n) : std::string(kUnknown); }

std::string Age(std::chrono::seconds s) {
  // A negative age, as from a clock set back, counts as 0. Units change late and round down: 119
  // gives "119 s", 120 "2 min".
  const auto n = std::max<int64_t>(0, s.count());
  if (n < 120) return std::to_string(n) + " s";
  if (n < 7200) return std::to_string(n / 60) + " min";
  return std::to_string(n / 3600) + " h";
}

std::string Fit(std::string_view s, int width, bool right) {
  if (width <= 0) return "";
  std::string cut = style::Width(s) > width ? style::Truncate(s, width) : std::string(s);
  // Measured on the cut text, so a cut that ends short of the width is still filled up.
  const int pad = width - style::Width(cut);
  const std::string spaces(static_cast<size_t>(std::max(0, pad)), ' ');
  return right ? spaces + cut : cut + spaces;
}

std::string Paint(std::string_view s, const char* hex) {
  return style::Style().Inline().Foreground(hex).Render(s);
}

std::string DeviceCell(std::optional<double> utilization) {
  if (!utilization) return Paint("·", theme::kGrey);
  const double t = std::clamp(*utilization, 0.0, 1.0);
  const style::Color c = style::BlendLuv(style::Color::Hex(progress::kGradientEmpty),
                                         style::Color::Hex(progress::kGradientFull), t);
  const std::string params = style::ForegroundParams(c, style::DefaultProfile());
  // Without colour the block's height tells the figure.
  static constexpr std::string_view kEighths[] = {"▁", "▂", "▃", "▄", "▅", "▆", "▇", "█"};
  // Maps 0 to 1 onto the indexes 0 to 7: 0.5 gives 3.5, rounded to 4, "▅". The clamp before keeps
  // the index in range.
  if (params.empty()) return std::string(kEighths[std::lround(t * 7)]);
  return "\x1b[" + params + "m█\x1b[0m";
}

}  // namespace kestu::fleet
