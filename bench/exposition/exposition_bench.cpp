// The exporter's work between the tool runs and the answer, at the sizes of a full host: the
// families of one collection merged, and written as text by the exporter and, side by side, by
// the client library's stream serializer.
//
// Sizes: devices (8) and processes (64, each on two devices), the series a scrape serves.

#include <benchmark/benchmark.h>
#include <prometheus/text_serializer.h>

#include <sstream>

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/exposition.h"
#include "cmd/kestu-exporter/families.h"
#include "cmd/kestu-exporter/process_source.h"

namespace {

using namespace kestu;

// Builds one collection from fixed values, so no tool runs: the device readings go through
// MergeDevices and the process families are added as a part. Each process gets two records on
// neighbouring devices; with 8 devices, process 7 lands on devices 7 and 0. When there are
// processes to place, devices must be above zero, or the modulo divides by zero.
exporter::Collection FullHost(int devices, int processes) {
  std::map<int64_t, gpu::SMIAllOutput> all;
  std::map<int64_t, gpu::DCURunningInfo> status;
  std::map<int64_t, gpu::DCUMemInfo> meminfo;
  for (int d = 0; d < devices; ++d) {
    gpu::SMIAllOutput a;
    a.Id = d;
    // The fixed zero gives a two-digit bus number only while d is below 10; the benchmarks here
    // pass 8 devices.
    a.PCIBus = "0000:0" + std::to_string(d) + ":00.0";
    a.CardSeries = "HX64 accelerator";
    a.CardVendor = "Devices Ltd.";
    a.SerialNumber = "SN" + std::to_string(100000 + d);
    a.VBIOSVersion = "2.4.0";
    a.TempEdge = 45.3f + static_cast<float>(d);
    a.TempJunction = 48.3f + static_cast<float>(d);
    a.TempMem = 50.1f;
    a.TempCores = 46.6f;
    a.MaxPwr = 300;
    a.SClock = gpu::ClockInfo{0, "1100Mhz"};
    a.MClock = gpu::ClockInfo{1, "1200Mhz"};
    all[d] = a;
    gpu::DCURunningInfo s;
    s.Id = d;
    s.Temp = 55.4f;
    s.AvgPower = 154.2f;
    s.HCUPerc = 50;
    s.PerformanceLevel = "auto";
    s.Mode = "Normal";
    s.PwrCap = 300;
    status[d] = s;
    gpu::DCUMemInfo m;
    m.Id = d;
    m.Total = {65520, utils::StorageCapacityUnit::MiB};
    m.Used = {32000, utils::StorageCapacityUnit::MiB};
    meminfo[d] = m;
  }
  std::vector<exporter::ProcessRecord> records;
  for (int p = 0; p < processes; ++p) {
    for (int k = 0; k < 2; ++k) {
      exporter::ProcessRecord r;
      r.dcu = (p + k) % devices;
      r.pid = 27000 + p;
      r.deviceMemoryBytes = 1560281088ULL + static_cast<uint64_t>(p) * 4096;
      r.cpuSeconds = 1234.56 + p;
      r.residentBytes = 1712128 + static_cast<uint64_t>(p) * 4096;
      r.user = "trainer";
      r.command = "python3";
      records.push_back(r);
    }
  }
  exporter::Collection c;
  auto add = [&c](std::string source, exporter::Families families) {
    exporter::Part part;
    part.outcome.success = true;
    part.families = std::move(families);
    c.parts.emplace_back(std::move(source), std::move(part));
  };
  // The three maps hold the same keys, 0 to devices - 1, so no device lacks one of its readings in
  // the merge.
  sources::DeviceReadings readings;
  readings.all = sources::Reading<decltype(all)>{all, {true, 0}};
  readings.status = sources::Reading<decltype(status)>{status, {true, 0}};
  readings.meminfo = sources::Reading<decltype(meminfo)>{meminfo, {true, 0}};
  c.devices = sources::MergeDevices(readings);
  add("pids", exporter::ProcessFamilies(records, 0));
  return c;
}

// The collection is built once, outside the timed loop, and is const, so the iterations share one
// input. The argument counts processes, not records: 64 gives 128 records and 1000 gives 2000.
void BM_BuildFamilies(benchmark::State& state) {
  const auto c = FullHost(8, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(exporter::BuildFamilies(c));
}
BENCHMARK(BM_BuildFamilies)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Expose(benchmark::State& state) {
  const auto families = exporter::BuildFamilies(FullHost(8, static_cast<int>(state.range(0))));
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = exporter::Expose(families);
    // SetBytesProcessed wants the total over the whole run, so the sizes are summed across
    // iterations.
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Expose)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ExposeLibrarySerializer(benchmark::State& state) {
  const auto families = exporter::BuildFamilies(FullHost(8, static_cast<int>(state.range(0))));
  size_t bytes = 0;
  for (auto _ : state) {
    // The stream has to be new in each iteration, since a reused one would keep the earlier text
    // and grow. Its construction and the copy made by str() are timed too, so that both benchmarks
    // end with a std::string.
    std::ostringstream s;
    prometheus::TextSerializer().Serialize(s, families);
    auto text = s.str();
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
// The arguments match those of BM_Expose, so the results can be compared pair by pair.
BENCHMARK(BM_ExposeLibrarySerializer)->Arg(64)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
