#pragma once

#include "lib/procfs/parse.h"

namespace kestu::procfs {

// The busy share of CPU time between two cumulative readings, 0 to 100. Guest time is already
// counted in user and nice time, so it is left out of the total; idle and iowait are not busy.
double CPUBusyPercent(const CPUTimes& previous, const CPUTimes& next);

}  // namespace kestu::procfs
