// The once-a-second path over the live tree: host figures, and the facts of every process.

#include <benchmark/benchmark.h>

#include "lib/procfs/reader.h"

namespace procfs = kestu::procfs;

namespace {

void BM_HostFigures(benchmark::State& state) {
  procfs::Reader reader("/proc");
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.LoadAvg());
    benchmark::DoNotOptimize(reader.TotalCPUTimes());
    benchmark::DoNotOptimize(reader.Memory());
    benchmark::DoNotOptimize(reader.Swap());
  }
}
BENCHMARK(BM_HostFigures);

// What the device process list reads per process: CPU and memory share, times, command.
void BM_FactsOfEveryProcess(benchmark::State& state) {
  procfs::Reader reader("/proc");
  auto pids = reader.Pids().value_or(std::vector<int32_t>{});
  uint64_t mem_total = reader.Memory().value_or(procfs::MemInfo{}).total;
  for (auto _ : state) {
    for (int32_t pid : pids) {
      auto p = reader.Open(pid);
      if (!p) continue;
      benchmark::DoNotOptimize(p->CPUPercent());
      benchmark::DoNotOptimize(p->MemoryPercent(mem_total));
      benchmark::DoNotOptimize(p->Times());
      benchmark::DoNotOptimize(p->Cmdline());
    }
  }
  state.counters["processes"] = static_cast<double>(pids.size());
}
BENCHMARK(BM_FactsOfEveryProcess);

}  // namespace

BENCHMARK_MAIN();
