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

// What the device process list reads per process: user, CPU and memory share, times, command.
void BM_FactsOfEveryProcess(benchmark::State& state) {
  procfs::Reader reader("/proc");
  auto pids = reader.Pids().value_or(std::vector<int32_t>{});
  uint64_t mem_total = reader.Memory().value_or(procfs::MemInfo{}).total;
  for (auto _ : state) {
    for (int32_t pid : pids) {
      auto p = reader.Open(pid);
      if (!p) continue;
      benchmark::DoNotOptimize(p->Username());
      benchmark::DoNotOptimize(p->CPUPercent());
      benchmark::DoNotOptimize(p->MemoryPercent(mem_total));
      benchmark::DoNotOptimize(p->Times());
      benchmark::DoNotOptimize(p->Cmdline());
    }
  }
  state.counters["processes"] = static_cast<double>(pids.size());
}
BENCHMARK(BM_FactsOfEveryProcess);

// The account lookup alone, which goes through the system's account database every time.
void BM_UsernameOfEveryProcess(benchmark::State& state) {
  procfs::Reader reader("/proc");
  auto pids = reader.Pids().value_or(std::vector<int32_t>{});
  for (auto _ : state) {
    for (int32_t pid : pids) {
      if (auto p = reader.Open(pid)) benchmark::DoNotOptimize(p->Username());
    }
  }
}
BENCHMARK(BM_UsernameOfEveryProcess);

}  // namespace

BENCHMARK_MAIN();
