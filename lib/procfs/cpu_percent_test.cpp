/*
 * Runs CPUBusyPercent over a table of reading pairs, including counters that stand still or go
 * backwards.
 */
#include "lib/procfs/cpu_percent.h"

#include <gtest/gtest.h>

namespace kestu::procfs {
namespace {

// Categories not passed stay zero, so a case shows just the times that matter to it.
CPUTimes Times(double user, double idle, double iowait = 0, double guest = 0) {
  CPUTimes t;
  t.user = user;
  t.idle = idle;
  t.iowait = iowait;
  t.guest = guest;
  return t;
}

TEST(CPUBusyPercent, Intervals) {
  struct Case {
    const char* name;
    CPUTimes previous;
    CPUTimes next;
    double want;
  };
  // In the iowait case busy goes from 10 to 11 and the total from 20 to 24, hence 25; in the guest
  // case busy grows by 2 and the total by 4, hence 50.
  const Case cases[] = {
      {"quarter busy", Times(10, 10), Times(11, 13), 25},
      {"all busy", Times(10, 10), Times(20, 10), 100},
      {"no busy time added", Times(10, 10), Times(10, 20), 0},
      {"counters went back", Times(10, 10), Times(5, 30), 0},
      {"busy grew but total did not", Times(10, 20), Times(12, 10), 100},
      {"iowait is not busy", Times(10, 10, 0), Times(11, 10, 3), 25},
      // Guest time is part of user time already; counting it again would inflate both sums.
      {"guest left out of the total", Times(10, 10, 0, 0), Times(12, 12, 0, 2), 50},
      {"identical readings", Times(10, 10), Times(10, 10), 0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(CPUBusyPercent(c.previous, c.next), c.want) << c.name;
}

}  // namespace
}  // namespace kestu::procfs
