#include "lib/dockerapi/version.h"

#include <gtest/gtest.h>

namespace kestu::dockerapi {
namespace {

TEST(NegotiatedVersion, TakesTheLowerOfDaemonAndClient) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.41", "1.41"}, {"1.44", "1.44"}, {"1.51", "1.51"},
      {"1.52", "1.51"}, {"2.0", "1.51"},  {"1.9", "1.9"},  // 9 < 51 by number, not by text
      {"", "1.24"},     {"abc", "1.24"},  {"1.", "1.24"},
  };
  for (auto [daemon, want] : cases) EXPECT_EQ(NegotiatedVersion(daemon), want) << daemon;
}

TEST(CompareVersions, OrdersByNumberAndLeavesInvalidTextsUnordered) {
  using std::partial_ordering;
  // The views end before the rest of their texts: nothing past the end may be read.
  const std::string_view one = std::string_view("1.43").substr(0, 1);
  const std::string_view one_dot = std::string_view("1.43").substr(0, 2);
  const struct {
    std::string_view a, b;
    partial_ordering want;
  } cases[] = {
      {"1.9", "1.10", partial_ordering::less},  // by number, not by text
      {"2.0", "1.99", partial_ordering::greater},
      {"1.43", "1.43", partial_ordering::equivalent},
      {"01.043", "1.43", partial_ordering::equivalent},
      {"999999.0", "1.51", partial_ordering::greater},
      {"", "1.43", partial_ordering::unordered},
      {"1.43", "", partial_ordering::unordered},
      {one, "1.0", partial_ordering::unordered},
      {one_dot, "1.0", partial_ordering::unordered},
      {".43", "1.43", partial_ordering::unordered},
      {"1.2.3", "1.2", partial_ordering::unordered},
      {"1.x", "1.0", partial_ordering::unordered},
      {"-1.2", "1.2", partial_ordering::unordered},
      {"1.43 ", "1.43", partial_ordering::unordered},
      {"1234567.0", "1.0", partial_ordering::unordered},  // beyond six digits
      {"abc", "abc", partial_ordering::unordered},        // not even equal to itself
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << '"' << c.a << "\" vs \"" << c.b << '"';
}

}  // namespace
}  // namespace kestu::dockerapi
