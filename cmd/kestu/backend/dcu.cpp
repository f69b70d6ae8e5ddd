#include "cmd/kestu/backend/dcu_internal.h"
#include "cmd/kestu/backend/main.h"
#include "sources/devices.h"
#include "sources/memory.h"

namespace kestu::backend {

DCUTable MapIdDCU;

namespace {

// The device table's row of a merged device: a figure no source gave reads 0 (or empty).
DCUInfo rowOf(const sources::Device& d) {
  DCUInfo r;
  r.Id = d.id;
  r.Name = d.name.value_or("");
  r.PerformanceLevel = d.performanceLevel.value_or("");
  r.Fan = d.inFullReport ? "N/A" : "";
  r.Temp = d.temperature.value_or(0);
  r.PwrAvg = d.powerAverage.value_or(0);
  r.PwrCap = d.powerCap.value_or(0);
  r.BusId = d.busId.value_or("");
  r.MemTotal = d.memoryTotalBytes ? sources::MiBOf(*d.memoryTotalBytes) : 0;
  r.MemUsed = d.memoryUsedBytes ? sources::MiBOf(*d.memoryUsedBytes) : 0;
  r.MemUsedPerent = d.memoryUsedPercent.value_or(0);
  r.Mig = d.mig.value_or(false);
  r.DCUUTil = d.utilization.value_or(0);
  r.Ecc = d.ecc.value_or(false);
  r.PwrMode = d.powerMode.value_or("");
  return r;
}

}  // namespace

sources::DeviceReadings runDCUSources(bool full) {
  sources::DeviceRequest request;
  request.all = full;
  request.ecc = full;
  return sources::ReadDevices(request);
}

std::map<int64_t, DCUInfo> mergeDCUSources(const sources::DeviceReadings& readings) {
  std::map<int64_t, DCUInfo> merged;
  for (const auto& [id, d] : sources::MergeDevices(readings)) merged.emplace(id, rowOf(d));
  return merged;
}

void foldDCUInfo(DCUTable& table, const std::map<int64_t, DCUInfo>& merged, bool full) {
  for (const auto& [id, rec] : merged) {
    table.Update(id, [&rec, full](DCUInfo& stored, bool known) {
      if (!known) {
        stored = rec;
        return;
      }
      if (full) {
        stored.Name = rec.Name;
        stored.PerformanceLevel = rec.PerformanceLevel;
        stored.Fan = rec.Fan;
        stored.PwrCap = rec.PwrCap;
        stored.BusId = rec.BusId;
        stored.Mig = rec.Mig;
        stored.Ecc = rec.Ecc;
      }
      stored.Temp = rec.Temp;
      stored.PwrAvg = rec.PwrAvg;
      stored.MemTotal = rec.MemTotal;
      stored.MemUsed = rec.MemUsed;
      stored.MemUsedPerent = rec.MemUsedPerent;
      stored.DCUUTil = rec.DCUUTil;
      stored.PwrMode = rec.PwrMode;
    });
  }
}

std::map<int64_t, DCUInfo> copyDCUTable(const DCUTable& table) {
  std::map<int64_t, DCUInfo> copy;
  table.Range([&copy](int64_t id, const DCUInfo& rec) {
    copy.emplace(id, rec);
    return true;
  });
  return copy;
}

void UpdateDCUInfo(bool full) { foldDCUInfo(MapIdDCU, mergeDCUSources(runDCUSources(full)), full); }

std::map<int64_t, DCUInfo> GetDCUInfo() { return copyDCUTable(MapIdDCU); }

}  // namespace kestu::backend
