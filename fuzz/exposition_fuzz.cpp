// The text exposition of families built from arbitrary device and process records: whatever
// the records hold, every line is a comment or one sample, every sample's series is unique,
// and no label value carries a control character or invalid UTF-8.

#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <string>

#include "cmd/kestu-exporter/families.h"
#include "fuzz/fuzz_init.h"
#include "lib/text/sanitize.h"

namespace {

using namespace kestu;

std::string label(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(24); }

void addDevice(FuzzedDataProvider& in, exporter::Collection& c) {
  int64_t id = in.ConsumeIntegralInRange<int64_t>(-3, 40);
  gpu::SMIAllOutput a;
  a.Id = id;
  a.PCIBus = label(in);
  a.CardSeries = label(in);
  a.CardVendor = label(in);
  a.SerialNumber = label(in);
  a.VBIOSVersion = label(in);
  a.TempEdge = in.ConsumeFloatingPoint<float>();
  a.MaxPwr = in.ConsumeFloatingPoint<float>();
  if (in.ConsumeBool()) a.SClock = gpu::ClockInfo{0, label(in)};
  if (in.ConsumeBool()) a.MClock = gpu::ClockInfo{1, label(in)};
  gpu::DCURunningInfo s;
  s.Id = id;
  s.Temp = in.ConsumeFloatingPoint<float>();
  s.HCUPerc = in.ConsumeFloatingPoint<float>();
  s.PerformanceLevel = label(in);
  s.Mode = label(in);
  gpu::DCUMemInfo m;
  m.Id = id;
  m.Total = {in.ConsumeIntegral<uint64_t>(), utils::StorageCapacityUnit::MiB};
  m.Used = {in.ConsumeIntegral<uint64_t>(),
            static_cast<utils::StorageCapacityUnit>(in.ConsumeIntegralInRange<uint64_t>(0, 2048))};
  if (!c.all) c.all.emplace();
  if (!c.status) c.status.emplace();
  if (!c.meminfo) c.meminfo.emplace();
  (*c.all)[id] = a;
  (*c.status)[id] = s;
  (*c.meminfo)[id] = m;
}

void addProcess(FuzzedDataProvider& in, exporter::Collection& c) {
  exporter::ProcessRecord p;
  p.dcu = in.ConsumeIntegralInRange<int64_t>(-3, 40);
  p.pid = in.ConsumeIntegral<int32_t>();
  if (in.ConsumeBool()) p.deviceMemoryBytes = in.ConsumeIntegral<uint64_t>();
  if (in.ConsumeBool()) p.cpuSeconds = in.ConsumeFloatingPoint<double>();
  if (in.ConsumeBool()) p.residentBytes = in.ConsumeIntegral<uint64_t>();
  p.user = label(in);
  p.command = label(in);
  p.container = label(in);
  if (!c.processes) c.processes.emplace();
  // The collector hands over one record per device and pid.
  for (const auto& q : *c.processes) {
    if (q.dcu == p.dcu && q.pid == p.pid) return;
  }
  c.processes->push_back(std::move(p));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  exporter::Collection c;
  c.version = gpu::HYVersionInfo{label(in), label(in)};
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0:
        addDevice(in, c);
        break;
      case 1:
        addProcess(in, c);
        break;
      default:
        c.outcomes[in.PickValueInArray({"all", "status", "meminfo", "ecc", "pids", "docker"})] = {
            in.ConsumeBool(), in.ConsumeFloatingPoint<double>()};
    }
  }
  std::string text = exporter::Expose(exporter::BuildFamilies(c));
  std::set<std::string> series;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    FUZZ_CHECK(end != std::string::npos);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
    FUZZ_CHECK(text::IsClean(line));
    size_t space = line.rfind(' ');
    FUZZ_CHECK(space != std::string::npos && space > 0);
    FUZZ_CHECK(series.insert(line.substr(0, space)).second);
  }
  return 0;
}
