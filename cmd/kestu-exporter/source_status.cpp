// The status table: utilisation, temperature, power, performance level, power mode, and the
// power cap for a device whose full report gives none.

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/family.h"
#include "cmd/kestu-exporter/tool_source.h"

namespace kestu::exporter {

// Each reading is added only when the tool gave it, so an unknown value yields no sample instead
// of a misleading zero. A device with no readings at all adds nothing.
Families StatusFamilies(const std::map<int64_t, gpu::DCURunningInfo>& status) {
  Family util("kestu_dcu_utilization_ratio", "Share of time the DCU was busy, from 0 to 1.");
  Family temp("kestu_dcu_temperature_celsius", "Temperature of the DCU in degrees Celsius.");
  Family power("kestu_dcu_power_watts", "Average package power of the DCU in watts.");
  Family level("kestu_dcu_performance_level",
               "Performance level of the DCU: 1 for the current level.");
  Family mode("kestu_dcu_power_mode", "Power mode of the DCU: 1 for the current mode.");
  Family cap(kPowerCapFamily, kPowerCapHelp);
  for (const auto& [id, s] : status) {
    std::string dcu = DcuLabel(id);
    // The tool's percentage becomes a ratio: a figure of 22 is exported as 0.22.
    if (s.HCUPerc) util.Add({{"dcu", dcu}}, Figure(*s.HCUPerc) / 100);
    if (s.Temp) temp.Add({{"dcu", dcu}}, Figure(*s.Temp));
    if (s.AvgPower) power.Add({{"dcu", dcu}}, Figure(*s.AvgPower));
    // The text goes into a label and the value is fixed at 1, so a change of level starts a
    // different series. An empty text is skipped like an absent one, which avoids a series with a
    // blank label.
    if (s.PerformanceLevel && !s.PerformanceLevel->empty())
      level.Add({{"dcu", dcu}, {"level", *s.PerformanceLevel}}, 1);
    if (s.Mode && !s.Mode->empty()) mode.Add({{"dcu", dcu}, {"mode", *s.Mode}}, 1);
    if (s.PwrCap) cap.Add({{"dcu", dcu}}, Figure(*s.PwrCap));
  }
  Families out;
  util.MoveInto(out);
  temp.MoveInto(out);
  power.MoveInto(out);
  level.MoveInto(out);
  mode.MoveInto(out);
  cap.MoveInto(out);
  return out;
}

// The record type is a map keyed by device id, so Collect also reports those ids as the devices
// seen.
std::unique_ptr<Source> NewStatusSource() {
  return std::make_unique<ToolSource<std::map<int64_t, gpu::DCURunningInfo>>>(
      kSourceStatus, Schedule{}, [](const gpu::RunOptions& o) { return gpu::GetRunningInfo(o); },
      StatusFamilies);
}

}  // namespace kestu::exporter
