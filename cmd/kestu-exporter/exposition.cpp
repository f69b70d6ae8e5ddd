#include "cmd/kestu-exporter/exposition.h"

#include <prometheus/text_serializer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <sstream>
#include <string_view>

namespace kestu::exporter {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// HELP texts escape the backslash and the line feed; label values the double quote as well.
void appendEscaped(std::string& out, std::string_view text, bool quote) {
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (quote && c == '"')
      out += "\\\"";
    else
      out += c;
  }
}

// The shortest digits that read back as the same double, laid out as "%.16g" lays them out
// (fixed for exponents from -4 to 15, else scientific): 66.4 is "66.4" where sixteen digits
// would give "66.40000000000001", and 1200000000 stays "1200000000".
void appendValue(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Inf" : "+Inf";
    return;
  }
  std::array<char, 64> buf{};
  char* first = buf.data();
  char* last = buf.data() + buf.size();
  auto [end, ec] = std::to_chars(first, last, value, std::chars_format::scientific);
  if (ec != std::errc{}) return;
  int exponent = 0;
  const char* e = std::find(first, end, 'e');
  if (e != end) std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);
  if (exponent >= -4 && exponent < 16)
    end = std::to_chars(first, last, value, std::chars_format::fixed).ptr;
  out.append(first, end);
}

std::string_view typeName(MetricType type) {
  return type == MetricType::Counter ? "counter" : type == MetricType::Gauge ? "gauge" : "untyped";
}

double sampleValue(const ClientMetric& m, MetricType type) {
  return type == MetricType::Counter ? m.counter.value
         : type == MetricType::Gauge ? m.gauge.value
                                     : m.untyped.value;
}

// The kinds this exporter makes; the others (summaries, histograms) go to the library.
bool written(const MetricFamily& f) {
  return f.type == MetricType::Counter || f.type == MetricType::Gauge ||
         f.type == MetricType::Untyped;
}

void appendSample(std::string& out, const MetricFamily& family, const ClientMetric& m) {
  out += family.name;
  if (!m.label.empty()) {
    char sep = '{';
    for (const auto& l : m.label) {
      out += sep;
      out += l.name;
      out += "=\"";
      appendEscaped(out, l.value, true);
      out += '"';
      sep = ',';
    }
    out += '}';
  }
  out += ' ';
  appendValue(out, sampleValue(m, family.type));
  if (m.timestamp_ms != 0) {
    out += ' ';
    out += std::to_string(m.timestamp_ms);
  }
  out += '\n';
}

}  // namespace

std::string Expose(const std::vector<MetricFamily>& families) {
  if (!std::ranges::all_of(families, written)) {
    std::ostringstream s;
    prometheus::TextSerializer().Serialize(s, families);
    return s.str();
  }
  std::string out;
  size_t series = 0;
  for (const auto& f : families) series += f.metric.size();
  out.reserve(series * 96 + families.size() * 128);
  for (const auto& f : families) {
    if (!f.help.empty()) {
      out += "# HELP ";
      out += f.name;
      out += ' ';
      appendEscaped(out, f.help, false);
      out += '\n';
    }
    out += "# TYPE ";
    out += f.name;
    out += ' ';
    out += typeName(f.type);
    out += '\n';
    for (const auto& m : f.metric) appendSample(out, f, m);
  }
  return out;
}

}  // namespace kestu::exporter
