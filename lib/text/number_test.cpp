#include "lib/text/number.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

TEST(ParseInt64, AcceptsOnlyASignAndDigits) {
  struct Case {
    std::string in;
    std::optional<int64_t> signedWant;
    std::optional<uint64_t> unsignedWant;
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
    SCOPED_TRACE("'" + c.in + "'");
    auto s = text::ParseInt64(c.in);
    EXPECT_EQ(s.has_value() ? std::optional<int64_t>(*s) : std::nullopt, c.signedWant);
    auto u = text::ParseUint64(c.in);
    EXPECT_EQ(u.has_value() ? std::optional<uint64_t>(*u) : std::nullopt, c.unsignedWant);
  }
}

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

TEST(Split, KeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(text::Split("", ':'), V{""});
  EXPECT_EQ(text::Split("a::b:", ':'), (V{"a", "", "b", ""}));
}

}  // namespace
