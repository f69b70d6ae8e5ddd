// The ECC report: whether ECC is on, per device; refreshed in the background.

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/family.h"
#include "cmd/kestu-exporter/tool_source.h"

namespace kestu::exporter {

// A device missing from the map gets no series, which keeps "not reported" apart from "off",
// reported as 0.
Families EccFamilies(const std::map<int64_t, bool>& ecc) {
  Family enabled("kestu_dcu_ecc_enabled",
                 "Whether ECC is on for the DCU (1) or off (0); from the ECC report, read at most "
                 "once a minute.");
  for (const auto& [id, on] : ecc) enabled.Add({{"dcu", DcuLabel(id)}}, on ? 1 : 0);
  Families out;
  enabled.MoveInto(out);
  return out;
}

// The lambda fetches the map and EccFamilies converts it. The schedule leaves awaitFirst at true,
// so with a nonzero interval a collection waits for the first run.
std::unique_ptr<Source> NewEccSource(std::chrono::milliseconds every) {
  return std::make_unique<ToolSource<std::map<int64_t, bool>>>(
      kSourceEcc, Schedule{every}, [](const gpu::RunOptions& o) { return gpu::GetEccInfo(o); },
      EccFamilies);
}

}  // namespace kestu::exporter
