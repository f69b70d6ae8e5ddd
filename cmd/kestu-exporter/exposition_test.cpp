// The exposition text against the client library's own serializer, which Prometheus has read
// for years, and the two points where it differs: the values' texts and escaped help texts.

#include "cmd/kestu-exporter/exposition.h"

#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

namespace kestu::exporter {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

std::string libraryText(const std::vector<MetricFamily>& families) {
  std::ostringstream s;
  prometheus::TextSerializer().Serialize(s, families);
  return s.str();
}

ClientMetric sample(MetricType type, double value, std::vector<ClientMetric::Label> labels = {}) {
  ClientMetric m;
  m.label = std::move(labels);
  (type == MetricType::Counter ? m.counter.value
   : type == MetricType::Gauge ? m.gauge.value
                               : m.untyped.value) = value;
  return m;
}

// Values whose sixteen-digit text is already the shortest, so both texts agree.
TEST(Exposition, SameTextAsTheLibrarySerializer) {
  for (MetricType type : {MetricType::Gauge, MetricType::Counter, MetricType::Untyped}) {
    MetricFamily f{"kestu_test_value", "A help text with \"quotes\" and {braces}.", type, {}};
    for (double v : {0.0, -0.0, 1.0, -1.0, 45.3, 0.5, 17179869184.0, 68702699520.0, 1e-7})
      f.metric.push_back(sample(type, v, {{"v", std::to_string(v)}}));
    f.metric.push_back(sample(type, 2));  // no labels at all
    f.metric.push_back(sample(type, 3, {{"a", "quote \" back \\ feed \n tab \t"}, {"b", ""}}));
    ClientMetric stamped = sample(type, 4, {{"t", "1"}});
    stamped.timestamp_ms = 1766300000123;
    f.metric.push_back(stamped);
    const std::vector<MetricFamily> families{f};
    EXPECT_EQ(Expose(families), libraryText(families));
  }
  const std::vector<MetricFamily> sparse{
      {"kestu_no_help", "", MetricType::Gauge, {sample(MetricType::Gauge, 1)}},
      {"kestu_no_series", "Nothing to say.", MetricType::Gauge, {}},
      {"kestu_last", "Last.", MetricType::Counter, {sample(MetricType::Counter, 7)}},
  };
  EXPECT_EQ(Expose(sparse), libraryText(sparse));
  EXPECT_EQ(Expose({}), libraryText({}));
}

// Each value has the fewest digits that read back as the same double, fixed or scientific as
// the library lays them out; the non-finite ones are written as the format names them.
TEST(Exposition, ValuesAreTheirShortestExactText) {
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {66.4, "66.4"},
      {64.59999999999999, "64.6"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1200000000, "1200000000"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e15, "1000000000000000"},
      {1e16, "1e+16"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const auto& c : cases) {
    const std::string text =
        Expose({{"kestu_v", "", MetricType::Gauge, {sample(MetricType::Gauge, c.value)}}});
    const std::string want = "# TYPE kestu_v gauge\nkestu_v " + c.text + "\n";
    EXPECT_EQ(text, want) << c.text;
    if (!std::isfinite(c.value)) continue;
    double back = 0;
    std::from_chars(c.text.data(), c.text.data() + c.text.size(), back);
    EXPECT_EQ(back, c.value) << c.text;
  }
}

// A backslash or line feed in a help text is escaped, so the comment stays on its line.
TEST(Exposition, HelpTextsAreEscaped) {
  const std::vector<MetricFamily> families{
      {"kestu_odd_help", "back \\ slash\nfeed", MetricType::Gauge, {sample(MetricType::Gauge, 1)}}};
  EXPECT_EQ(Expose(families),
            "# HELP kestu_odd_help back \\\\ slash\\nfeed\n# TYPE kestu_odd_help gauge\n"
            "kestu_odd_help 1\n");
}

}  // namespace
}  // namespace kestu::exporter
