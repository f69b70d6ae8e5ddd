// The memory report: device memory used and in total, in bytes.

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/family.h"
#include "cmd/kestu-exporter/tool_source.h"
#include "sources/memory.h"

namespace kestu::exporter {

// The two figures are independent: a device with only one readable figure still gets that series.
Families MeminfoFamilies(const std::map<int64_t, gpu::DCUMemInfo>& meminfo) {
  Family used("kestu_dcu_memory_used_bytes", "Device memory in use, in bytes.");
  Family total("kestu_dcu_memory_total_bytes", "Device memory of the DCU, in bytes.");
  for (const auto& [id, m] : meminfo) {
    // A missing field and text that BytesOf cannot convert end alike, with no series, so neither
    // is mistaken for 0 bytes in use.
    if (auto bytes = m.Used ? sources::BytesOf(*m.Used) : std::nullopt)
      used.Add({{"dcu", DcuLabel(id)}}, static_cast<double>(*bytes));
    if (auto bytes = m.Total ? sources::BytesOf(*m.Total) : std::nullopt)
      total.Add({{"dcu", DcuLabel(id)}}, static_cast<double>(*bytes));
  }
  Families out;
  used.MoveInto(out);
  total.MoveInto(out);
  return out;
}

// The default schedule has a zero interval, so this report is read anew in each collection, within
// the scrape's deadline.
std::unique_ptr<Source> NewMeminfoSource() {
  return std::make_unique<ToolSource<std::map<int64_t, gpu::DCUMemInfo>>>(
      kSourceMeminfo, Schedule{}, [](const gpu::RunOptions& o) { return gpu::GetDCUMemInfo(o); },
      MeminfoFamilies);
}

}  // namespace kestu::exporter
