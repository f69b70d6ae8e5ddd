/*
 * Copies each device process into the exporter's own record, shortens its container id and sorts
 * the result.
 */
#include "cmd/kestu-exporter/process_records.h"

#include <algorithm>
#include <utility>

namespace kestu::exporter {

std::vector<ProcessRecord> ProcessRecords(const std::vector<sources::DeviceProcess>& processes) {
  std::vector<ProcessRecord> out;
  out.reserve(processes.size());
  for (const auto& p : processes) {
    ProcessRecord rec;
    rec.dcu = p.dcu;
    rec.pid = p.pid;
    rec.deviceMemoryBytes = p.deviceMemoryBytes;
    // Without host facts the numbers stay absent, while user and command are empty texts.
    if (p.facts) {
      rec.cpuSeconds = p.facts->cpuSeconds;
      rec.residentBytes = p.facts->residentBytes;
      rec.user = p.facts->user.value_or("");
      rec.command = p.facts->program.value_or("");
    }
    // An id shorter than 12 characters is kept whole.
    if (p.container) rec.container = p.container->substr(0, 12);
    out.push_back(std::move(rec));
  }
  // Device first, then pid: (0, 900) comes before (1, 5).
  std::ranges::sort(out, {}, [](const ProcessRecord& r) { return std::pair{r.dcu, r.pid}; });
  return out;
}

}  // namespace kestu::exporter
