// The driver's and the device tool's versions; refreshed in the background.

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/family.h"
#include "cmd/kestu-exporter/tool_source.h"

namespace kestu::exporter {

// Both versions are labels of one sample, so a driver update shows up as a new series rather than
// a changed value.
Families VersionFamilies(const gpu::HYVersionInfo& version) {
  Family driver("kestu_driver_info",
                "Versions of the device driver and the device tool, always 1; read at most once a "
                "minute.");
  driver.Add({{"driver_version", version.DriverVersion}, {"smi_version", version.SMIVersion}}, 1);
  Families out;
  driver.MoveInto(out);
  return out;
}

// `every` sets the schedule, where the status source uses the default one. The record is one
// struct for the whole host, so Collect adds no device ids.
std::unique_ptr<Source> NewVersionSource(std::chrono::milliseconds every) {
  return std::make_unique<ToolSource<gpu::HYVersionInfo>>(
      kSourceVersion, Schedule{every},
      [](const gpu::RunOptions& o) { return gpu::GetHYVersionInfo(o); }, VersionFamilies);
}

}  // namespace kestu::exporter
