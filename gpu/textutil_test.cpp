/*
 * Checks number parsing, trimming and splitting through the names that kestu::gpu re-exports.
 * Infinity and NaN count as valid numbers for ParseFloat32; it is FiniteFigure that turns them
 * away.
 */
#include "gpu/textutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kestu::gpu {
namespace {

TEST(Conversions, Floats) {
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
    auto got = ParseFloat32(c.in);
    // Stops the test on a mismatch, so both optionals hold a value when they are dereferenced
    // below.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
  // NaN is unequal to itself, so it cannot sit in the table, which compares with EXPECT_EQ.
  auto nan = ParseFloat32("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(TextHelpers, TrimAndFields) {
  // The bytes c2 a0 and e3 80 80 are the UTF-8 forms of U+00A0 and U+3000.
  EXPECT_EQ(TrimSpace(" \t\xc2\xa0 a b\r\n\xe3\x80\x80"), "a b");
  EXPECT_EQ(TrimSpace("\xc2"), "\xc2");  // a cut-off sequence is not white space
  EXPECT_EQ(TrimChar("\n\na\n", '\n'), "a");
  // The literal is split because "\x83c" would be read as a single hex escape.
  EXPECT_EQ(Fields("  a \t b\xe2\x80\x83"
                   "c  "),
            (std::vector<std::string_view>{"a", "b", "c"}));
  EXPECT_TRUE(Fields(" \t ").empty());
}

}  // namespace
}  // namespace kestu::gpu
