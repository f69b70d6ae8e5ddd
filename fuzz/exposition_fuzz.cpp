// The text exposition of families built from arbitrary device and process records: whatever
// the records hold, every line is a comment or one sample, every sample's series is unique,
// no label value carries a control character or invalid UTF-8, and every value is a number.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string>

#include "cmd/kestu-exporter/exposition.h"
#include "cmd/kestu-exporter/families.h"
#include "cmd/kestu-exporter/process_source.h"
#include "fuzz/fuzz_init.h"
#include "lib/text/sanitize.h"

namespace {

using namespace kestu;

// Up to 24 bytes of any kind, control characters and broken UTF-8 included.
std::string label(FuzzedDataProvider& in) { return in.ConsumeRandomLengthString(24); }

// The records of each source, as the sources would hand them on.
struct Records {
  std::map<int64_t, gpu::SMIAllOutput> all;
  std::map<int64_t, gpu::DCURunningInfo> status;
  std::map<int64_t, gpu::DCUMemInfo> meminfo;
  std::vector<exporter::ProcessRecord> processes;
  // Keyed by source name, as the part lambda looks them up.
  std::map<std::string, exporter::Outcome> outcomes;
};

// Files one device under the same id in all three maps. The narrow id range makes repeats likely,
// and a repeated id replaces the earlier records; negative ids occur too.
void addDevice(FuzzedDataProvider& in, Records& c) {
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
  // Total is in MiB, but the unit of Used is any number from 0 to 2048, whether or not the enum
  // names it.
  m.Used = {in.ConsumeIntegral<uint64_t>(),
            static_cast<utils::StorageCapacityUnit>(in.ConsumeIntegralInRange<uint64_t>(0, 2048))};
  c.all[id] = a;
  c.status[id] = s;
  c.meminfo[id] = m;
}

void addProcess(FuzzedDataProvider& in, Records& c) {
  exporter::ProcessRecord p;
  p.dcu = in.ConsumeIntegralInRange<int64_t>(-3, 40);
  p.pid = in.ConsumeIntegral<int32_t>();
  // Each optional figure may stay unset, so records with gaps are exposed too.
  if (in.ConsumeBool()) p.deviceMemoryBytes = in.ConsumeIntegral<uint64_t>();
  if (in.ConsumeBool()) p.cpuSeconds = in.ConsumeFloatingPoint<double>();
  if (in.ConsumeBool()) p.residentBytes = in.ConsumeIntegral<uint64_t>();
  p.user = label(in);
  p.command = label(in);
  p.container = label(in);
  // The data layer hands over one record per device and pid.
  for (const auto& q : c.processes) {
    // The first record of a pair wins, and the sort by device and pid later has no ties.
    if (q.dcu == p.dcu && q.pid == p.pid) return;
  }
  c.processes.push_back(std::move(p));
}

}  // namespace

// Turns the input into records, passes them through the exporter's own merging and family
// building, then reads the exposed text back line by line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  Records c;
  gpu::HYVersionInfo version{label(in), label(in)};
  // Ends for every input, since the choice of a case takes at least one byte while any remain.
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
      case 0:
        addDevice(in, c);
        break;
      case 1:
        addProcess(in, c);
        break;
      default:
        // A source drawn twice keeps its last outcome.
        c.outcomes[in.PickValueInArray({"all", "status", "meminfo", "pids", "version"})] = {
            in.ConsumeBool(), in.ConsumeFloatingPoint<double>()};
    }
  }
  const size_t max = in.ConsumeIntegralInRange<size_t>(0, 4);
  // A source the input gave no outcome gets a default one, as operator[] creates it.
  auto part = [&c](const char* source, exporter::Families families) {
    exporter::Part p;
    p.outcome = c.outcomes[source];
    p.families = std::move(families);
    return std::pair<std::string, exporter::Part>(source, std::move(p));
  };
  std::set<int64_t> devices;
  for (const auto& [id, status] : c.status) devices.insert(id);
  exporter::Collection collection;
  // These three parts carry only their outcomes; the device figures travel in collection.devices.
  for (const char* source : {"all", "status", "meminfo"})
    collection.parts.push_back(part(source, {}));
  sources::DeviceReadings readings;
  // The readings are marked with a fixed outcome, independent of the ones drawn for the parts, so
  // the records are merged even when a part's outcome is a failure.
  readings.all = sources::Reading<decltype(c.all)>{c.all, {true, 0}};
  readings.status = sources::Reading<decltype(c.status)>{c.status, {true, 0}};
  readings.meminfo = sources::Reading<decltype(c.meminfo)>{c.meminfo, {true, 0}};
  collection.devices = sources::MergeDevices(readings);
  std::ranges::sort(c.processes, {}, [](const auto& r) { return std::pair{r.dcu, r.pid}; });
  auto processes = part("pids", exporter::ProcessFamilies(c.processes, max));
  // Works on the families inside the part, so it has to come before the part is moved into the
  // collection.
  exporter::CountEveryDevice(processes.second.families, devices);
  collection.parts.push_back(std::move(processes));
  collection.parts.push_back(part("version", exporter::VersionFamilies(version)));
  std::string text = exporter::Expose(exporter::BuildFamilies(collection));
  std::set<std::string> series;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line needs its newline as well; text that stops without one trips this check.
    FUZZ_CHECK(end != std::string::npos);
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
    // The local string named text does not get in the way here: a name before :: is looked up
    // among namespaces and types only.
    FUZZ_CHECK(text::IsClean(line));
    // The last space is the separator, because a label value may hold spaces: m{user="a b"} 5
    // splits into the series m{user="a b"} and the value 5.
    size_t space = line.rfind(' ');
    FUZZ_CHECK(space != std::string::npos && space > 0);
    // insert reports false for a series already seen, so two samples with the same name and label
    // text stop the run.
    FUZZ_CHECK(series.insert(line.substr(0, space)).second);
    // The value is a number as the format writes one.
    const std::string value = line.substr(space + 1);
    double number = 0;
    auto [last, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars accepts no leading plus, so +Inf has to be compared as text. Any other value must
    // be used up to its end: 1.5x would stop at the x and fail.
    FUZZ_CHECK(value == "NaN" || value == "+Inf" || value == "-Inf" ||
               (ec == std::errc{} && last == value.data() + value.size()));
  }
  return 0;
}
