#include "sources/devices.h"

#include "sources/memory.h"

namespace kestu::sources {
namespace {

// A figure the tool gave overwrites the one before; one it did not give leaves it.
template <typename T, typename U>
void take(std::optional<T>& into, const U& value) {
  into = value;
}
template <typename T, typename U>
void take(std::optional<T>& into, const std::optional<U>& value) {
  if (value) into.emplace(*value);
}

Device& deviceOf(std::map<int64_t, Device>& merged, int64_t id) {
  auto [it, added] = merged.try_emplace(id);
  if (added) it->second.id = id;
  return it->second;
}

void mergeFullReport(std::map<int64_t, Device>& merged,
                     const std::map<int64_t, gpu::SMIAllOutput>& all) {
  for (const auto& [id, a] : all) {
    Device& d = deviceOf(merged, id);
    d.inFullReport = true;
    take(d.name, a.CardSeries);
    take(d.performanceLevel, a.PerLevel);
    take(d.busId, a.PCIBus);
    take(d.powerCap, a.MaxPwr);
    take(d.powerAverage, a.AvgPwr);
    take(d.memoryUsedPercent, a.HCUMemUsage);
    take(d.utilization, a.HCUUsage);
  }
}

void mergeMemory(std::map<int64_t, Device>& merged,
                 const std::map<int64_t, gpu::DCUMemInfo>& memory) {
  for (const auto& [id, m] : memory) {
    Device& d = deviceOf(merged, id);
    d.memoryTotalBytes = m.Total ? BytesOf(*m.Total) : std::nullopt;
    d.memoryUsedBytes = m.Used ? BytesOf(*m.Used) : std::nullopt;
  }
}

void mergeStatus(std::map<int64_t, Device>& merged,
                 const std::map<int64_t, gpu::DCURunningInfo>& status) {
  for (const auto& [id, s] : status) {
    Device& d = deviceOf(merged, id);
    take(d.temperature, s.Temp);
    take(d.powerAverage, s.AvgPower);
    take(d.performanceLevel, s.PerformanceLevel);
    take(d.memoryUsedPercent, s.MemPerc);
    take(d.utilization, s.HCUPerc);
    take(d.powerMode, s.Mode);
    // The table's cap stands in for a full report that gave none.
    if (!d.powerCap) take(d.powerCap, s.PwrCap);
  }
}

}  // namespace

std::map<int64_t, Device> MergeDevices(const DeviceReadings& r) {
  std::map<int64_t, Device> merged;
  if (const auto* all = Succeeded(r.all)) mergeFullReport(merged, *all);
  if (const auto* ecc = Succeeded(r.ecc)) {
    for (const auto& [id, on] : *ecc) deviceOf(merged, id).ecc = on;
  }
  if (const auto* memory = Succeeded(r.meminfo)) mergeMemory(merged, *memory);
  if (const auto* status = Succeeded(r.status)) mergeStatus(merged, *status);
  return merged;
}

}  // namespace kestu::sources
