#include "lib/procfs/cpu_percent.h"

#include <algorithm>

namespace procfs {
namespace {

double total(const CPUTimes& t) {
  double sum = t.User + t.Nice + t.System + t.Idle + t.Iowait + t.Irq + t.Softirq + t.Steal +
               t.Guest + t.GuestNice;
  return sum - t.Guest - t.GuestNice;
}

double busy(const CPUTimes& t) { return total(t) - t.Idle - t.Iowait; }

}  // namespace

double CPUBusyPercent(const CPUTimes& previous, const CPUTimes& next) {
  double busyPrev = busy(previous);
  double busyNext = busy(next);
  if (busyNext <= busyPrev) return 0;
  double totalPrev = total(previous);
  double totalNext = total(next);
  if (totalNext <= totalPrev) return 100;
  return std::clamp((busyNext - busyPrev) / (totalNext - totalPrev) * 100, 0.0, 100.0);
}

}  // namespace procfs
