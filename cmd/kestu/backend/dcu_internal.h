#pragma once

// The device table's parts, apart so they can be tested without running hy-smi.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "cmd/kestu/backend/main.h"
#include "sources/readings.h"

namespace kestu::backend {

// Device id → the device's last merged record. Safe for use from several tasks: a record is
// changed in place and read only under the table's lock.
class DCUTable {
 public:
  // Load-or-store with the change made under the lock: calls f(record, known) on the record
  // stored under `id`; when there is none, an empty record is stored first and `known` is
  // false.
  template <typename F>
  void Update(int64_t id, F f) {
    std::lock_guard lock(mu_);
    auto [it, added] = records_.try_emplace(id);
    if (added) it->second = std::make_unique<DCUInfo>();
    f(*it->second, !added);
  }
  // Calls f(id, record) for every entry, in id order, while f returns true.
  template <typename F>
  void Range(F f) const {
    std::lock_guard lock(mu_);
    for (const auto& [id, rec] : records_) {
      if (!f(id, *rec)) return;
    }
  }

 private:
  mutable std::mutex mu_;
  std::map<int64_t, std::unique_ptr<DCUInfo>> records_;
};

extern DCUTable MapIdDCU;

// Runs the sources of a full or partial refresh side by side and waits for all of them.
sources::DeviceReadings runDCUSources(bool full);
// One record per device reported by any source that succeeded, later sources overwriting.
std::map<int64_t, DCUInfo> mergeDCUSources(const sources::DeviceReadings& readings);
// Stores new devices whole; updates the known ones in place, the name, performance level,
// fan, power cap, bus id, MIG and ECC fields only when `full`.
void foldDCUInfo(DCUTable& table, const std::map<int64_t, DCUInfo>& merged, bool full);
std::map<int64_t, DCUInfo> copyDCUTable(const DCUTable& table);

}  // namespace kestu::backend
