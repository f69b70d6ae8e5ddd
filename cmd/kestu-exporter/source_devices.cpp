// The device tool's runs whose records make the device figures.

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/tool_source.h"

namespace kestu::exporter {

// An empty schedule means a run in every collection, within the scrape's deadline. The member
// pointer names the field of the readings that these records belong to.
std::unique_ptr<Source> NewStatusSource() {
  return std::make_unique<ToolSource<std::map<int64_t, gpu::DCURunningInfo>>>(
      kSourceStatus, Schedule{}, [](const gpu::RunOptions& o) { return gpu::GetRunningInfo(o); },
      &sources::DeviceReadings::status);
}

// Runs in every collection, like the status source.
std::unique_ptr<Source> NewMeminfoSource() {
  return std::make_unique<ToolSource<std::map<int64_t, gpu::DCUMemInfo>>>(
      kSourceMeminfo, Schedule{}, [](const gpu::RunOptions& o) { return gpu::GetDCUMemInfo(o); },
      &sources::DeviceReadings::meminfo);
}

// A non-zero interval puts the run in the background; awaitFirst keeps its default, so a
// collection still waits for the very first result.
std::unique_ptr<Source> NewFullReportSource(std::chrono::milliseconds every) {
  return std::make_unique<ToolSource<std::map<int64_t, gpu::SMIAllOutput>>>(
      kSourceAll, Schedule{every}, [](const gpu::RunOptions& o) { return gpu::GetSMIAllOutput(o); },
      &sources::DeviceReadings::all);
}

// Scheduled like the full report.
std::unique_ptr<Source> NewEccSource(std::chrono::milliseconds every) {
  return std::make_unique<ToolSource<std::map<int64_t, bool>>>(
      kSourceEcc, Schedule{every}, [](const gpu::RunOptions& o) { return gpu::GetEccInfo(o); },
      &sources::DeviceReadings::ecc);
}

}  // namespace kestu::exporter
