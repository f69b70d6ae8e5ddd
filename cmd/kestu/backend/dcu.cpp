#include <vector>

#include "cmd/kestu/backend/dcu_internal.h"
#include "cmd/kestu/backend/main.h"
#include "lib/tasks/group.h"

namespace kestu::backend {

DCUTable MapIdDCU;

namespace {

template <typename T>
const T* succeeded(const Slot<T>& slot) {
  return slot && slot->has_value() ? &**slot : nullptr;
}

DCUInfo& recordOf(std::map<int64_t, DCUInfo>& merged, int64_t id) {
  auto [it, added] = merged.try_emplace(id);
  if (added) it->second.Id = id;
  return it->second;
}

}  // namespace

DCUSources runDCUSources(bool full) {
  DCUSources s;
  {
    tasks::Group tasks;
    if (full) {
      tasks.Run([&s] { s.all = gpu::GetSMIAllOutput(); });
      tasks.Run([&s] { s.ecc = gpu::GetEccInfo(); });
    }
    tasks.Run([&s] { s.mig.clear(); });
    tasks.Run([&s] { s.mem = gpu::GetDCUMemInfo(); });
    tasks.Run([&s] { s.running = gpu::GetRunningInfo(); });
  }  // every task joined here, before any slot is read
  return s;
}

std::map<int64_t, DCUInfo> mergeDCUSources(const DCUSources& sources) {
  std::map<int64_t, DCUInfo> merged;
  if (const auto* all = succeeded(sources.all)) {
    for (const auto& [id, a] : *all) {
      DCUInfo& r = recordOf(merged, id);
      r.Name = a.CardSeries;
      r.PerformanceLevel = a.PerLevel;
      r.Fan = "N/A";
      r.PwrCap = a.MaxPwr;
      r.PwrAvg = a.AvgPwr;
      r.BusId = a.PCIBus;
      r.MemUsedPerent = a.HCUMemUsage;
      r.DCUUTil = a.HCUUsage;
    }
  }
  if (const auto* ecc = succeeded(sources.ecc)) {
    for (const auto& [id, on] : *ecc) recordOf(merged, id).Ecc = on;
  }
  for (const auto& [id, on] : sources.mig) recordOf(merged, id).Mig = on;
  if (const auto* mem = succeeded(sources.mem)) {
    for (const auto& [id, m] : *mem) {
      DCUInfo& r = recordOf(merged, id);
      r.MemTotal = static_cast<int64_t>(m.Total.Num);
      r.MemUsed = static_cast<int64_t>(m.Used.Num);
    }
  }
  if (const auto* running = succeeded(sources.running)) {
    for (const auto& [id, s] : *running) {
      DCUInfo& r = recordOf(merged, id);
      r.Temp = s.Temp;
      r.PwrAvg = s.AvgPower;
      r.PerformanceLevel = s.PerformanceLevel;
      r.MemUsedPerent = s.MemPerc;
      r.DCUUTil = s.HCUPerc;
      r.PwrMode = s.Mode;
    }
  }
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
