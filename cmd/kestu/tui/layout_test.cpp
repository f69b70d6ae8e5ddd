/*
 * Runs a table of terminal heights, device counts and process row counts through FitLayout and
 * compares each resulting Layout whole, so both the order in which panels shrink and the row count
 * left to the process table are pinned.
 */
#include "cmd/kestu/tui/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace kestu::tui {
namespace {

using D = DeviceForm;
using L = LoadForm;

std::string Describe(const Layout& l) {
  // Indexed by the enum's numeric value, so both name lists must keep the enumerators' order and
  // grow with them.
  const char* devices[] = {"hidden", "full", "compact"};
  const char* load[] = {"hidden", "full", "folded"};
  return std::string("devices ") + devices[static_cast<int>(l.devices)] + ", load " +
         load[static_cast<int>(l.load)] + (l.processes ? ", processes in " : ", no processes, ") +
         std::to_string(l.processLines) + " lines";
}

// The whole frame needs 23 + 3 × devices + the process table's body lines.
TEST(FitLayout, GivesWayInOrderToKeepProcessRows) {
  // The flags run devices, load, processes; `all` relies on the defaults.
  const PanelsShown all, noDevices{false, true, true}, noLoad{true, false, true},
      noProcesses{true, true, false};
  // Folding the load panel frees 10 lines and compact rows free 2 per device. At height 40 with 8
  // devices, 40 - 47 is -7, folding gives 3, still under the five rows wanted, and compact rows
  // add 16, giving 19. With no device the frame takes 25 lines rather than 23, so height 30 leaves
  // 5.
  const struct {
    const char* what;
    int64_t height, devices, body;
    PanelsShown shown;
    // A last value of 0 means no row limit, or no process table, rather than zero visible rows.
    Layout want;
  } cases[] = {
      {"the whole frame fits as it is", 70, 8, 20, all, {D::Full, L::Full, true, 0}},
      {"exactly", 67, 8, 20, all, {D::Full, L::Full, true, 0}},
      {"a short table fits as it is", 50, 8, 3, all, {D::Full, L::Full, true, 0}},
      {"the table scrolls under the whole frame", 60, 8, 500, all, {D::Full, L::Full, true, 13}},
      {"five rows left: no fold yet", 52, 8, 500, all, {D::Full, L::Full, true, 5}},
      {"the load panel folds first", 51, 8, 500, all, {D::Full, L::Folded, true, 14}},
      {"a fold that shows every row", 50, 8, 10, all, {D::Full, L::Folded, true, 0}},
      {"8 DCUs in 40 rows: compact rows", 40, 8, 500, all, {D::Compact, L::Folded, true, 19}},
      {"16 DCUs in 45 rows", 45, 16, 500, all, {D::Compact, L::Folded, true, 16}},
      {"too short for five rows: the tightest", 20, 16, 500, all, {D::Compact, L::Folded, true, 1}},
      {"no device", 30, 0, 500, all, {D::Full, L::Full, true, 5}},
      {"an unknown height draws the whole frame", 0, 8, 500, all, {D::Full, L::Full, true, 0}},
      {"the devices hidden by hand", 40, 8, 500, noDevices, {D::Hidden, L::Full, true, 20}},
      {"the load hidden by hand", 40, 8, 500, noLoad, {D::Full, L::Hidden, true, 5}},
      {"no process table: the frame fits", 60, 8, 500, noProcesses, {D::Full, L::Full, false, 0}},
      {"no process table: the rest folds", 40, 8, 500, noProcesses, {D::Full, L::Folded, false, 0}},
      {"no process table, tight", 20, 16, 500, noProcesses, {D::Compact, L::Folded, false, 0}},
  };
  for (const auto& c : cases) {
    const Layout got = FitLayout(c.height, c.devices, c.body, c.shown);
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
    EXPECT_EQ(got, c.want) << c.what << ": " << Describe(got);
  }
}

}  // namespace
}  // namespace kestu::tui
