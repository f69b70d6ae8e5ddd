/*
 * Makes one request for all of a tick's device runs, folds the readings into the shared device
 * table and copies that table out. Process lists are built only from a listing that succeeded, and
 * failed runs are reported by command line.
 */
#include "cmd/kestu/backend/refresh.h"

#include "cmd/kestu/backend/process.h"
#include "sources/readings.h"

namespace kestu::backend {
namespace {

template <typename T>
void noteFailure(const std::optional<sources::Reading<T>>& reading, const char* run,
                 std::vector<RunProblem>& problems) {
  // An absent reading adds nothing: only a run that took place can fail.
  if (reading && !reading->outcome.success) problems.push_back({run, reading->outcome.error});
}

}  // namespace

Refreshed Refresh(bool full, const gpu::RunOptions& options) {
  sources::DeviceRequest request;
  request.all = full;
  request.ecc = full;
  request.pids = true;
  const sources::DeviceReadings readings = sources::ReadDevices(request, options);
  // Must come before GetDCUInfo below, or the result would hold the previous tick's table.
  UpdateDCUInfo(readings);

  Refreshed r;
  r.devices = GetDCUInfo();
  if (const auto* listing = sources::Succeeded(readings.pids)) {
    r.processes = processListsOf(*listing);
  } else {
    r.processListProblem = readings.pids ? readings.pids->outcome.error : "not run";
  }
  noteFailure(readings.status, "hy-smi", r.problems);
  noteFailure(readings.meminfo, "hy-smi --showmeminfo vram", r.problems);
  noteFailure(readings.pids, "hy-smi --showpids", r.problems);
  noteFailure(readings.all, "hy-smi -a", r.problems);
  noteFailure(readings.ecc, "hy-smi --showecc", r.problems);
  return r;
}

}  // namespace kestu::backend
