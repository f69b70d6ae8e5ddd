#include <gtest/gtest.h>

#include <string>

#include "gpu/hysmi.h"
#include "gpu/testing.h"

namespace kestu::gpu {
namespace {

class StatusTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Init(); }
};

constexpr const char* kTable = R"(
================================= System Management Interface ==================================
================================================================================================
HCU     Temp     AvgPwr     Perf     PwrCap     VRAM%      HCU%      Mode
0       49.0C    41.0W      auto     300.0W     12%        0.0%      Normal
1       50C      39.5w      manual   300.0W     3.5        100%      low   POWER
2       47.0c    40W        auto     300.0W     0%         7%        lowpower   extra
3       47.0C    40W
x       47.0C    40W        auto     300.0W     0%         7%        Normal
================================================================================================
======================================== End of Log ============================================
)";

TEST_F(StatusTableTest, RowsOfATable) {
  auto got = parseRunningInfo(kTable);
  ASSERT_TRUE(got.has_value()) << got.error();
  std::map<int64_t, DCURunningInfo> want{
      {0, {0, 49.0f, 41.0f, "auto", 12.0f, 0.0f, "Normal", 300.0f}},
      {1, {1, 50.0f, 39.5f, "manual", 3.5f, 100.0f, "LowPower", 300.0f}},
      {2, {2, 47.0f, 40.0f, "auto", 0.0f, 7.0f, "LowPower", 300.0f}},
  };
  EXPECT_EQ(*got, want);
}

TEST_F(StatusTableTest, Rules) {
  struct Case {
    std::string name;
    std::string text;
    std::map<int64_t, DCURunningInfo> want;
    std::string error;  // non-empty when the parse must fail
  } cases[] = {
      {"empty output", "", {}, ""},
      {"banners only", "=====\n\n== End ==\n", {}, ""},
      {"header only", "HCU Temp AvgPwr Perf VRAM% HCU% Mode", {}, ""},
      {"columns in another order",
       "HCU Mode HCU% Perf VRAM% AvgPwr Temp\n0 Normal 5% auto 6% 7W 8C",
       {{0, {0, 8, 7, "auto", 6, 5, "Normal", std::nullopt}}},
       ""},
      {"the later row of a device wins",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 1 1 a 1 1 m\n0 2 2 b 2 2 n",
       {{0, {0, 2, 2, "b", 2, 2, "n", std::nullopt}}},
       ""},
      {"a text in a numeric cell fails the whole table",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 1 1 a 1 1 m\n1 hot 1 a 1 1 m",
       {},
       "invalid number \"hot\""},
      {"the unit letter is dropped once only",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 1cc 1 a 1 1 m",
       {},
       "invalid number \"1c\""},
      {"percent cells are not lower-cased",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 1 1 a 1 1E1 m",
       {{0, {0, 1, 1, "a", 1, 10, "m", std::nullopt}}},
       ""},
      {"a header without a looked-up title",
       "HCU Temp Power Perf VRAM% HCU% Mode\n0 1 1 a 1 1 m",
       {},
       "status table header has no \"AvgPwr\" column"},
      {"control characters in kept texts",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 1 1 \x1b[2J 1 1 \x9b"
       "1m",
       {{0, {0, 1, 1, "?[2J", 1, 1, "?1m", std::nullopt}}},
       ""},
      {"a device number out of range skips the row",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n99999999999999999999 1 1 a 1 1 m",
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectResult(parseRunningInfo(c.text), c.want, c.error);
  }
}

TEST_F(StatusTableTest, HeaderMapTitles) {
  const auto& m = HeaderMap();
  EXPECT_EQ(m.size(), 7u);
  EXPECT_EQ(m.at("AvgPower"), "AvgPwr");
  EXPECT_EQ(m.at("MemPerc"), "VRAM%");
  EXPECT_EQ(m.at("HCUPerc"), "HCU%");
}

}  // namespace
}  // namespace kestu::gpu
