#pragma once

// The answer of an instant query (/api/v1/query), read into samples. The answer comes from
// outside: its size and its number of series are bounded, every label text is cleaned, and
// anything but a well-formed vector or scalar is an error.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestu::fleet {

// A series' labels, in the order the server gave them.
using Labels = std::vector<std::pair<std::string, std::string>>;

// The value of `name` in `labels`, or "" when it is not there (as the server treats it).
std::string_view LabelValue(const Labels& labels, std::string_view name);

struct Sample {
  Labels labels;
  // NaN and the infinities are no figure: unknown.
  std::optional<double> value;
};

struct Answer {
  std::vector<Sample> samples;
  // What the server said besides its answer (a partial answer, a query it cut short).
  std::vector<std::string> warnings;
};

struct AnswerLimits {
  size_t max_bytes = size_t{32} << 20;
  size_t max_series = 100000;
};

// The samples of `body`, or one line saying what is wrong with it: the server's own error
// ("bad_data: parse error …"), a body that is no JSON, a result of another type, more series
// than `limits` allow.
std::expected<Answer, std::string> ParseAnswer(std::string_view body,
                                               const AnswerLimits& limits = {});

}  // namespace kestu::fleet
