#pragma once

// The device table's parts, apart so they can be tested without running hy-smi.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "cmd/kestu/backend/main.h"
#include "gpu/hysmi.h"

namespace kestu::backend {

// Device id → the device's last merged record. Safe for use from several tasks as a map; the
// records themselves are changed in place only by the refresh, on the task that runs it.
class DCUTable {
 public:
  // The record stored under `id`, and true; or, when there is none, `rec` becomes it and the
  // result is false.
  std::pair<DCUInfo*, bool> LoadOrStore(int64_t id, std::unique_ptr<DCUInfo> rec);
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

template <typename T>
using Slot = std::optional<gpu::Result<T>>;  // empty: the source did not run

// What the sources of one refresh returned.
struct DCUSources {
  Slot<std::map<int64_t, gpu::SMIAllOutput>> all;
  Slot<std::map<int64_t, bool>> ecc;
  std::map<int64_t, bool> mig;  // no MIG query exists: always empty
  Slot<std::map<int64_t, gpu::DCUMemInfo>> mem;
  Slot<std::map<int64_t, gpu::DCURunningInfo>> running;
};

// Runs the sources of a full or partial refresh concurrently and waits for all of them.
DCUSources runDCUSources(bool full);
// One record per device reported by any source that succeeded, later sources overwriting.
std::map<int64_t, DCUInfo> mergeDCUSources(const DCUSources& sources);
// Stores new devices whole; updates the known ones in place, the name, performance level,
// fan, power cap, bus id, MIG and ECC fields only when `full`.
void foldDCUInfo(DCUTable& table, const std::map<int64_t, DCUInfo>& merged, bool full);
std::map<int64_t, DCUInfo> copyDCUTable(const DCUTable& table);

}  // namespace kestu::backend
