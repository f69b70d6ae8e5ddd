/*
 * Keeps the last known state of every device seen in a table shared by the whole process. A
 * refresh runs the sources, merges their readings into one row per device and folds those rows
 * into the table; readers take a copy. The sources run before the table is locked, so a slow tool
 * does not block readers. The lock is taken per device, so a copy made during a refresh can hold
 * one device's new row beside another's old one.
 */
#include <vector>

#include "cmd/kestu/backend/dcu_internal.h"
#include "cmd/kestu/backend/main.h"
#include "sources/devices.h"
#include "sources/memory.h"

namespace kestu::backend {

DCUTable MapIdDCU;

namespace {

// The device table's row of a merged device.
DCUInfo rowOf(const sources::Device& d) {
  // Fan is not filled from the merged device, so it keeps the default of DCUInfo.
  DCUInfo r;
  r.Id = d.id;
  r.Name = d.name;
  r.PerformanceLevel = d.performanceLevel;
  r.Temp = d.temperature;
  r.PwrAvg = d.powerAverage;
  r.PwrCap = d.powerCap;
  r.BusId = d.busId;
  // An unknown size stays unset instead of becoming 0 MiB.
  if (d.memoryTotalBytes) r.MemTotal = sources::MiBOf(*d.memoryTotalBytes);
  if (d.memoryUsedBytes) r.MemUsed = sources::MiBOf(*d.memoryUsedBytes);
  r.MemUsedPerent = d.memoryUsedPercent;
  // Mig is a plain bool, so an unknown state reads as false.
  r.Mig = d.mig.value_or(false);
  r.DCUUTil = d.utilization;
  r.Ecc = d.ecc;
  r.PwrMode = d.powerMode;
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
  auto fold = [full](DCUInfo& stored, bool known, const DCUInfo& rec) {
    // A new device is stored whole even on a partial refresh; its name, bus id and the like then
    // stay unknown until a full one.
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
    // Unset values are copied as well, so a source that failed turns its figures unknown instead
    // of leaving old ones.
    stored.Temp = rec.Temp;
    stored.PwrAvg = rec.PwrAvg;
    stored.MemTotal = rec.MemTotal;
    stored.MemUsed = rec.MemUsed;
    stored.MemUsedPerent = rec.MemUsedPerent;
    stored.DCUUTil = rec.DCUUTil;
    stored.PwrMode = rec.PwrMode;
  };
  for (const auto& [id, rec] : merged) {
    table.Update(id, [&](DCUInfo& stored, bool known) { fold(stored, known, rec); });
  }
  // A known device that no source reported this time keeps its row, but the figures this
  // refresh reads are unknown for it: the last ones would pass for current.
  std::vector<int64_t> unreported;
  // The ids are gathered first because Range holds the table's mutex during the callback; calling
  // Update from inside it would lock the same mutex twice.
  table.Range([&](int64_t id, const DCUInfo&) {
    if (!merged.contains(id)) unreported.push_back(id);
    return true;
  });
  for (int64_t id : unreported) {
    DCUInfo none;
    // Needed only if the row were new: for a known device fold leaves Id alone.
    none.Id = id;
    table.Update(id, [&](DCUInfo& stored, bool known) { fold(stored, known, none); });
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
