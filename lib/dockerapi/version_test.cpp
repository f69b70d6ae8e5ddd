#include "lib/dockerapi/version.h"

#include <gtest/gtest.h>

namespace dockerapi {
namespace {

TEST(NegotiatedVersion, TakesTheLowerOfDaemonAndClient) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.41", "1.41"}, {"1.44", "1.44"}, {"1.51", "1.51"},
      {"1.52", "1.51"}, {"2.0", "1.51"},  {"1.9", "1.9"},  // 9 < 51 by number, not by text
      {"", "1.24"},     {"abc", "1.24"},  {"1.", "1.24"},
  };
  for (auto [daemon, want] : cases) EXPECT_EQ(NegotiatedVersion(daemon), want) << daemon;
}

TEST(CompareVersions, ComparesNumerically) {
  EXPECT_LT(CompareVersions("1.9", "1.10"), 0);
  EXPECT_GT(CompareVersions("2.0", "1.99"), 0);
  EXPECT_EQ(CompareVersions("1.43", "1.43"), 0);
}

}  // namespace
}  // namespace dockerapi
