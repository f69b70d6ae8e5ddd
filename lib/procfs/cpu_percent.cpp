/*
 * Derives a busy percentage from two cumulative CPU readings by dividing the growth in busy time
 * by the growth in total time.
 */
#include "lib/procfs/cpu_percent.h"

#include <algorithm>

namespace kestu::procfs {
namespace {

double Total(const CPUTimes& t) {
  double sum = t.user + t.nice + t.system + t.idle + t.iowait + t.irq + t.softirq + t.steal +
               t.guest + t.guest_nice;
  return sum - t.guest - t.guest_nice;
}

double Busy(const CPUTimes& t) { return Total(t) - t.idle - t.iowait; }

}  // namespace

double CPUBusyPercent(const CPUTimes& previous, const CPUTimes& next) {
  double busy_prev = Busy(previous);
  double busy_next = Busy(next);
  if (busy_next <= busy_prev) return 0;
  double total_prev = Total(previous);
  double total_next = Total(next);
  // Busy time grew while idle time fell at least as much, so the quotient would be negative or
  // divide by zero.
  if (total_next <= total_prev) return 100;
  return std::clamp((busy_next - busy_prev) / (total_next - total_prev) * 100, 0.0, 100.0);
}

}  // namespace kestu::procfs
