/*
 * Feeds whole tables to parseRunningInfo as literal text and compares the outcome with a map from
 * device number to record, or with an exact error message. Init runs once before the tests of the
 * suite. One test reads a table of good and bad rows, and two run lists of cases through
 * ExpectResult, where the expected error text decides whether the parse must succeed. The last
 * test checks titles in HeaderMap.
 */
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

// Rows 0 to 2 are good but uneven: units in either case, percentages with and without the sign, a
// mode in two words and one with a word after it. Row 3 stops after the power and row x has no
// device number; neither may reach the result or fail the parse.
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
  // Records are filled by position, not in the table's order: device, temperature, power,
  // performance level, VRAM%, HCU%, mode, power cap, fan. Row 1 thus has 3.5 and 100 ahead of its
  // 300 W cap, and its mode in two words becomes LowPower.
  std::map<int64_t, DCURunningInfo> want{
      {0, {0, 49.0f, 41.0f, "auto", 12.0f, 0.0f, "Normal", 300.0f, std::nullopt}},
      {1, {1, 50.0f, 39.5f, "manual", 3.5f, 100.0f, "LowPower", 300.0f, std::nullopt}},
      {2, {2, 47.0f, 40.0f, "auto", 0.0f, 7.0f, "LowPower", 300.0f, std::nullopt}},
  };
  // Comparing whole maps also catches a row too many, such as row 3. Figures like 39.5 are exact
  // in binary, so no tolerance is needed.
  EXPECT_EQ(*got, want);
}

// Blank and banner lines alone give an empty result, not an error. Cells are found by their
// heading: with the columns reordered, 5% 6% 7W 8C still gives HCU% 5, VRAM% 6, power 7 and
// temperature 8. An unreadable number fails the whole table, while a device number too large for
// int64_t loses only its row.
TEST_F(StatusTableTest, Rules) {
  // The literal ending in \x9b is split before 1m because a hex escape takes in every hex digit
  // that follows and would swallow the 1.
  struct Case {
    std::string name;
    std::string text;
    // Not compared when error is set, so the failing cases leave it empty.
    std::map<int64_t, DCURunningInfo> want;
    std::string error;  // non-empty when the parse must fail
  } cases[] = {
      {"empty output", "", {}, ""},
      {"banners only", "=====\n\n== End ==\n", {}, ""},
      {"header only", "HCU Temp AvgPwr Perf VRAM% HCU% Mode", {}, ""},
      {"columns in another order, the performance level's too",
       "HCU Mode Perf HCU% VRAM% AvgPwr Temp\n0 Normal auto 5% 6% 7W 8C",
       {{0, {0, 8, 7, "auto", 6, 5, "Normal", std::nullopt, std::nullopt}}},
       ""},
      {"no performance level column: no level",
       "HCU Temp AvgPwr VRAM% HCU% Mode\n0 1 1 1 1 m",
       {{0, {0, 1, 1, std::nullopt, 1, 1, "m", std::nullopt, std::nullopt}}},
       ""},
      {"the later row of a device wins",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 1 1 a 1 1 m\n0 2 2 b 2 2 n",
       {{0, {0, 2, 2, "b", 2, 2, "n", std::nullopt, std::nullopt}}},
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
       {{0, {0, 1, 1, "a", 1, 10, "m", std::nullopt, std::nullopt}}},
       ""},
      {"a header without a looked-up title",
       "HCU Temp Power Perf VRAM% HCU% Mode\n0 1 1 a 1 1 m",
       {},
       "status table header has no \"AvgPwr\" column"},
      {"control characters in kept texts",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 1 1 \x1b[2J 1 1 \x9b"
       "1m",
       {{0, {0, 1, 1, "?[2J", 1, 1, "?1m", std::nullopt, std::nullopt}}},
       ""},
      {"a device number out of range skips the row",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n99999999999999999999 1 1 a 1 1 m",
       {},
       ""},
  };
  // An ASSERT inside ExpectResult returns from that helper only, so later cases still run after a
  // failure; the trace tells which case failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectResult(parseRunningInfo(c.text), c.want, c.error);
  }
}

// Tables as tools of several releases print them. The rows carry trailing spaces, as the
// tools pad every cell.
TEST_F(StatusTableTest, RealFormats) {
  const std::string banners =
      "=============================== System Management Interface "
      "================================\n"
      "=============================================================================="
      "==============\n";
  const std::string end =
      "=============================================================================="
      "==============\n"
      "=================================== End of SMI Log "
      "=========================================\n";
  // Dec% and Enc% have no field in the record; the cells after them must still land under their
  // own headings.
  const std::string tenColumns =
      "HCU     Temp     AvgPwr     Perf     PwrCap     VRAM%      HCU%      Dec%     Enc%     "
      "Mode     \n";
  using Rows = std::map<int64_t, DCURunningInfo>;
  // Expected for a numeric cell that is N/A, not finite or without a column. Being a float
  // optional, it cannot fill the text fields, which take std::nullopt.
  const std::optional<float> unknown;
  // Not Supported is two words but one cell: in row 0 of that case it fills PwrCap, and 12% still
  // lands under VRAM%. An unknown cell empties its own field and keeps the row. An error line
  // ahead of the header is passed over, but the same kind of line with no header after it fails
  // the parse.
  struct Case {
    std::string name;
    std::string text;
    Rows want;
    std::string error;
  } cases[] = {
      {"ten columns, use as a decimal",
       banners + tenColumns +
           "0       49.0C    41.0W      auto     800.0W     12%        0.0%      0.0%     0.0%     "
           "Normal   \n"
           "1       50.0C    39.0W      auto     1000.0W    3%         17.5%     0.0%     0.0%     "
           "Normal   \n" +
           end,
       {{0, {0, 49, 41, "auto", 12, 0, "Normal", 800, std::nullopt}},
        {1, {1, 50, 39, "auto", 3, 17.5f, "Normal", 1000, std::nullopt}}},
       ""},
      {"N/A in the use column of every row",
       banners + tenColumns +
           "0       49.0C    41.0W      auto     400.0W     12%        N/A       0.0%     0.0%     "
           "Normal   \n"
           "1       50.0C    39.0W      auto     400.0W     3%         N/A       0.0%     0.0%     "
           "Normal   \n" +
           end,
       {{0, {0, 49, 41, "auto", 12, unknown, "Normal", 400, std::nullopt}},
        {1, {1, 50, 39, "auto", 3, unknown, "Normal", 400, std::nullopt}}},
       ""},
      {"N/A and not supported in any case, in any cell",
       "HCU Temp AvgPwr Perf PwrCap VRAM% HCU% Mode\n"
       "0 n/a 41W N/A Not Supported 12% 1% N/A\n"
       "1 40C NOT  SUPPORTED auto 400W n/A 2% Normal\n",
       {{0, {0, unknown, 41, std::nullopt, 12, 1, std::nullopt, unknown, std::nullopt}},
        {1, {1, 40, unknown, "auto", unknown, 2, "Normal", 400, std::nullopt}}},
       ""},
      {"an error line before the header",
       "Error: Failed to show unique id: File read or write error.\n" + banners +
           "HCU Temp AvgPwr Perf PwrCap VRAM% HCU% Mode\n0 45.0C 120.5W auto 300.0W 10% 12.0% "
           "Normal\n" +
           end,
       {{0, {0, 45, 120.5f, "auto", 10, 12, "Normal", 300, std::nullopt}}},
       ""},
      {"the older naming",
       banners +
           "DCU   Temp     AvgPwr   Perf     PwrCap   VRAM%   DCU%   Mode\n"
           "0     51.0C    250.0W   auto     300.0W   0%      0%     Normal\n" +
           end,
       {{0, {0, 51, 250, "auto", 0, 0, "Normal", 300, std::nullopt}}},
       ""},
      {"NaN and infinite cells are unknown",
       "HCU Temp AvgPwr Perf VRAM% HCU% Mode\n0 nanC infW auto NaN% 1% Normal\n",
       {{0, {0, unknown, unknown, "auto", unknown, 1, "Normal", unknown, std::nullopt}}},
       ""},
      {"text without a header", "Error: no devices found\n", {}, "status table has no header line"},
      // The oldest tables: a fan column, no power mode, temperatures with a lowercase "c".
      {"the fan column and no mode",
       banners +
           "HCU     Temp     AvgPwr     Perf     Fan      VRAM%      HCU%     \n"
           "0       30.0c    41.0W      auto     0.0%     12%        5.0%     \n"
           "1       31.5c    39.0W      manual   42.5%    3%         17.5%    \n" +
           end,
       {{0, {0, 30, 41, "auto", 12, 5, std::nullopt, unknown, 0}},
        {1, {1, 31.5f, 39, "manual", 3, 17.5f, std::nullopt, unknown, 42.5f}}},
       ""},
      {"a fan that is not supported",
       "HCU Temp AvgPwr Perf Fan VRAM% HCU%\n0 30c 4W auto N/A 1% 2%\n",
       {{0, {0, 30, 4, "auto", 1, 2, std::nullopt, unknown, unknown}}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectResult(parseRunningInfo(c.text), c.want, c.error);
  }
}

TEST_F(StatusTableTest, HeaderMapTitles) {
  const auto& m = HeaderMap();
  // Adding or dropping a title fails here until the count is changed.
  EXPECT_EQ(m.size(), 7u);
  EXPECT_EQ(m.at("AvgPower"), "AvgPwr");
  EXPECT_EQ(m.at("MemPerc"), "VRAM%");
  EXPECT_EQ(m.at("HCUPerc"), "HCU%");
}

}  // namespace
}  // namespace kestu::gpu
