/*
 * Turns the text body of a query reply into samples, or into one line saying why it can't.
 * ParseAnswer checks the size, parses the JSON, reads the status and then hands the result to
 * ReadVector, or to ReadValue for a scalar. Failures travel upward as std::unexpected texts, and
 * the first one ends the read, so a caller gets no partly filled Answer. Server text passes
 * through text::Sanitize before it lands in a sample, a warning or an error.
 */
#include "cmd/kestu-fleet/answer.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "lib/text/sanitize.h"

namespace kestu::fleet {
namespace {

using Json = nlohmann::json;

// Error texts from the server are cut to this many bytes: one line on the screen.
constexpr size_t kMostErrorBytes = 200;

// The cut comes before the cleaning, so a multi-byte character split at byte 200 is still seen by
// Sanitize.
std::string Clean(std::string_view s) {
  return text::Sanitize(s.size() > kMostErrorBytes ? s.substr(0, kMostErrorBytes) : s);
}

// A missing key and a value that is not a string give the same fallback; a string that is found
// comes back cleaned and cut.
std::string StringOr(const Json& object, const char* key, std::string_view otherwise) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::string(otherwise);
  return Clean(it->get_ref<const std::string&>());
}

// A sample's value: [<time>, "<number>"]. The number is the server's text form of a float,
// NaN and ±Inf included.
std::expected<std::optional<double>, std::string> ReadValue(const Json& pair) {
  // The size is checked before pair[1] is read, since indexing a const array past its end is
  // undefined.
  if (!pair.is_array() || pair.size() != 2 || !pair[1].is_string())
    return std::unexpected("a sample's value is not [time, \"number\"]");
  const std::string& t = pair[1].get_ref<const std::string&>();
  // These spellings are matched by hand because from_chars takes no leading plus sign, so "+Inf"
  // would end as an error instead of an unknown value.
  if (t == "NaN" || t == "+Inf" || t == "-Inf" || t == "Inf") return std::optional<double>();
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be consumed: "12abc" stops after "12" and is refused. A number too large
  // for a double, such as "1e999", fails through ec.
  if (ec != std::errc{} || end != t.data() + t.size())
    return std::unexpected("a sample's value is no number: \"" + Clean(t) + "\"");
  // from_chars also reads other spellings, such as "inf" or "nan"; they become unknown here too.
  if (!std::isfinite(v)) return std::optional<double>();
  return std::optional<double>(v);
}

std::expected<Labels, std::string> ReadLabels(const Json& metric) {
  if (!metric.is_object()) return std::unexpected("a series' labels are not an object");
  Labels labels;
  labels.reserve(metric.size());
  for (const auto& [name, value] : metric.items()) {
    // One label that is not a string fails the whole answer, not just its series.
    if (!value.is_string()) return std::unexpected("a label value is not a text");
    labels.emplace_back(text::Sanitize(name), text::Sanitize(value.get_ref<const std::string&>()));
  }
  return labels;
}

std::expected<void, std::string> ReadVector(const Json& result, const AnswerLimits& limits,
                                            Answer& answer) {
  if (!result.is_array()) return std::unexpected("the result is not a list of series");
  // Checked before the reserve below, so the limit also bounds that allocation. A count equal to
  // the limit passes.
  if (result.size() > limits.max_series)
    return std::unexpected("the answer holds " + std::to_string(result.size()) +
                           " series, more than the " + std::to_string(limits.max_series) +
                           " accepted");
  answer.samples.reserve(result.size());
  for (const auto& series : result) {
    if (!series.is_object()) return std::unexpected("a series is not an object");
    const auto metric = series.find("metric");
    const auto value = series.find("value");
    if (value == series.end()) return std::unexpected("a series has no value");
    Sample s;
    // A series without "metric" is accepted and keeps empty labels, while one without "value" is
    // an error.
    if (metric != series.end()) {
      auto labels = ReadLabels(*metric);
      if (!labels) return std::unexpected(labels.error());
      s.labels = std::move(*labels);
    }
    auto v = ReadValue(*value);
    if (!v) return std::unexpected(v.error());
    s.value = *v;
    answer.samples.push_back(std::move(s));
  }
  return {};
}

}  // namespace

// The view points into `labels`, so it must not outlive them. The first match wins.
std::string_view LabelValue(const Labels& labels, std::string_view name) {
  for (const auto& [n, v] : labels) {
    if (n == name) return v;
  }
  return {};
}

std::expected<Answer, std::string> ParseAnswer(std::string_view body, const AnswerLimits& limits) {
  if (body.size() > limits.max_bytes)
    return std::unexpected("the answer is " + std::to_string(body.size()) +
                           " bytes, more than the " + std::to_string(limits.max_bytes) +
                           " accepted");
  // With exceptions turned off, a syntax error gives a discarded value, which the next line tests.
  const Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::unexpected("the answer is no JSON");
  const std::string status = StringOr(json, "status", "");
  if (status == "error")
    return std::unexpected(StringOr(json, "errorType", "error") + ": " +
                           StringOr(json, "error", "no reason given"));
  if (status != "success") return std::unexpected("the answer has no status \"success\"");
  Answer answer;
  // Warnings are optional: a field that is not a list, or an entry that is not a string, is passed
  // over without failing the answer.
  if (const auto w = json.find("warnings"); w != json.end() && w->is_array()) {
    for (const auto& warning : *w) {
      if (warning.is_string())
        answer.warnings.push_back(Clean(warning.get_ref<const std::string&>()));
    }
  }
  const auto data = json.find("data");
  if (data == json.end() || !data->is_object()) return std::unexpected("the answer has no data");
  const std::string type = StringOr(*data, "resultType", "");
  const auto result = data->find("result");
  if (result == data->end()) return std::unexpected("the answer has no result");
  if (type == "vector") {
    if (auto read = ReadVector(*result, limits, answer); !read)
      return std::unexpected(read.error());
    return answer;
  }
  if (type == "scalar") {
    // A scalar's result is itself the [time, "number"] pair, so it goes straight to ReadValue and
    // becomes one sample without labels.
    auto v = ReadValue(*result);
    if (!v) return std::unexpected(v.error());
    answer.samples.push_back(Sample{{}, *v});
    return answer;
  }
  return std::unexpected("the result is of type \"" + type + "\", not a vector");
}

}  // namespace kestu::fleet
