/*
 * Checks the number parsers with tables of inputs, where an empty optional means that the text
 * must be refused. The integer table runs each text through both the signed and the unsigned
 * parser, a second one compares exact error texts, and the float table compares exact values.
 */
#include "lib/text/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace text = kestu::text;

namespace {

// The long inputs sit on the range edges: 9223372036854775808 is one past the largest int64_t but
// fits uint64_t, and 18446744073709551616 is one past the largest uint64_t.
TEST(ParseInt64, AcceptsOnlyASignAndDigits) {
  struct Case {
    std::string in;
    std::optional<int64_t> signed_want;
    std::optional<uint64_t> unsigned_want;
  } cases[] = {
      {"0", 0, 0},
      {"42", 42, 42},
      {"+7", 7, std::nullopt},
      {"-7", -7, std::nullopt},
      {"007", 7, 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), 9223372036854775807ULL},
      {"9223372036854775808", std::nullopt, 9223372036854775808ULL},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-1", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1_000", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing spaces visible in a failure report.
    SCOPED_TRACE("'" + c.in + "'");
    auto s = text::ParseInt64(c.in);
    EXPECT_EQ(s.has_value() ? std::optional<int64_t>(*s) : std::nullopt, c.signed_want);
    auto u = text::ParseUint64(c.in);
    EXPECT_EQ(u.has_value() ? std::optional<uint64_t>(*u) : std::nullopt, c.unsigned_want);
  }
}

// Covers both error texts. In the last case the escape byte must come out as "?", so that an error
// message cannot pass a control sequence on to a terminal.
TEST(ParseInt64, SaysWhatFailed) {
  struct Case {
    std::string in;
    std::expected<int64_t, std::string> want;
  };
  const Case cases[] = {
      {"-12", -12},
      {"9223372036854775808",
       std::unexpected("parsing \"9223372036854775808\": value out of range")},
      {"", std::unexpected("parsing \"\": invalid syntax")},
      {"1.5", std::unexpected("parsing \"1.5\": invalid syntax")},
      {"\x1b[2J", std::unexpected("parsing \"?[2J\": invalid syntax")},
  };
  for (const auto& c : cases) EXPECT_EQ(text::ParseInt64(c.in), c.want) << c.in;
}

// Refused texts include ones with a valid start, such as "12c" and "1.2.3", which a prefix parser
// would take. 1e39 lies above the largest float, about 3.4e38.
TEST(ParseFloat32, AcceptsOnlyAWholeFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string in;
    std::optional<float> want;
  } cases[] = {
      {"12.5", 12.5f},
      {"1e3", 1000.0f},
      {".5", 0.5f},
      {"5.", 5.0f},
      {"-2.25", -2.25f},
      {"+3", 3.0f},
      {"1E-2", 0.01f},
      {"Inf", inf},
      {"-infinity", -inf},
      {"0x1p-2", 0.25f},
      {"1e-60", 0.0f},  // rounds to zero, no error
      {"0.1", 0.1f},    // rounded once, to the nearest 32-bit float
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"e3", std::nullopt},
      {"1.2.3", std::nullopt},
      {"12c", std::nullopt},
      {"0x10", std::nullopt},  // hexadecimal needs its "p" exponent
      {"nan(1)", std::nullopt},
      {"infx", std::nullopt},
      {"1e39", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.in + "'");
    auto got = text::ParseFloat32(c.in);
    // An assertion, not an expectation: reading *got below needs a value to be there.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      // Exact equality is intended, since a tolerance would hide a result rounded twice.
      EXPECT_EQ(*got, *c.want);
    }
  }
  // NaN compares unequal even to itself, so it cannot be a row of the table.
  auto nan = text::ParseFloat32("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
