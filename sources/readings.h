#pragma once

// Running the device tool's sources side by side within a deadline: each source's records, kept
// only when its run succeeded, with how the run went.

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/hysmi.h"

namespace kestu::sources {

using Clock = std::chrono::steady_clock;

// How one source's run went.
struct Outcome {
  // Built as {success, seconds} or {success, seconds, error}.
  Outcome(bool success_ = false, double seconds_ = 0, std::string error_ = {})
      : success(success_), seconds(seconds_), error(std::move(error_)) {}
  bool success;
  double seconds;     // wall time of the run
  std::string error;  // why it failed; empty on success
};

// One source's records: present only when its run succeeded.
template <typename T>
struct Reading {
  std::optional<T> records;
  Outcome outcome;
};

// Which sources a reading runs.
struct DeviceRequest {
  bool all = false;      // -a, the full report
  bool ecc = false;      // --showecc
  bool version = false;  // --version and --showdriverversion
  bool meminfo = true;   // --showmeminfo vram
  bool status = true;    // no arguments, the status table
  bool pids = false;     // --showpids
};

// What one reading returned; a source that was not asked for is absent.
struct DeviceReadings {
  std::optional<Reading<std::map<int64_t, gpu::SMIAllOutput>>> all;
  std::optional<Reading<std::map<int64_t, bool>>> ecc;
  std::optional<Reading<gpu::HYVersionInfo>> version;
  std::optional<Reading<std::map<int64_t, gpu::DCUMemInfo>>> meminfo;
  std::optional<Reading<std::map<int64_t, gpu::DCURunningInfo>>> status;
  std::optional<Reading<std::vector<gpu::DCUPidInfo>>> pids;
};

// Runs `query` (returning a gpu::Result), timing it. A query that throws has failed.
template <typename Query>
auto Timed(Query query) -> Reading<typename decltype(query())::value_type> {
  Reading<typename decltype(query())::value_type> r;
  auto start = Clock::now();
  try {
    auto result = query();
    r.outcome.success = result.has_value();
    if (result)
      r.records = std::move(*result);
    else
      r.outcome.error = std::move(result.error());
  } catch (...) {
    r.outcome.success = false;
    r.outcome.error = "the query failed unexpectedly";
  }
  r.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}

// Runs the requested sources side by side, each bounded by `options` (its deadline), and
// returns when every run has ended.
DeviceReadings ReadDevices(const DeviceRequest& request, const gpu::RunOptions& options = {});

// The records of a source that was asked for and succeeded, or null.
template <typename T>
const T* Succeeded(const std::optional<Reading<T>>& reading) {
  return reading && reading->records ? &*reading->records : nullptr;
}

}  // namespace kestu::sources
