#include "lib/procfs/cpu_percent.h"

#include <gtest/gtest.h>

namespace procfs {
namespace {

CPUTimes times(double user, double idle, double iowait = 0, double guest = 0) {
  CPUTimes t;
  t.User = user;
  t.Idle = idle;
  t.Iowait = iowait;
  t.Guest = guest;
  return t;
}

TEST(CPUBusyPercent, Intervals) {
  struct Case {
    const char* name;
    CPUTimes previous;
    CPUTimes next;
    double want;
  };
  const Case cases[] = {
      {"quarter busy", times(10, 10), times(11, 13), 25},
      {"all busy", times(10, 10), times(20, 10), 100},
      {"no busy time added", times(10, 10), times(10, 20), 0},
      {"counters went back", times(10, 10), times(5, 30), 0},
      {"busy grew but total did not", times(10, 20), times(12, 10), 100},
      {"iowait is not busy", times(10, 10, 0), times(11, 10, 3), 25},
      // Guest time is part of user time already; counting it again would inflate both sums.
      {"guest left out of the total", times(10, 10, 0, 0), times(12, 12, 0, 2), 50},
      {"identical readings", times(10, 10), times(10, 10), 0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(CPUBusyPercent(c.previous, c.next), c.want) << c.name;
}

}  // namespace
}  // namespace procfs
