// What the process table's order and filter cost a frame: every key and every refresh orders
// and filters all the rows again, on the screen's thread.

#include <benchmark/benchmark.h>

#include "cmd/kestu/tui/rows.h"

namespace {

using kestu::backend::DCUProcessInfo;
using kestu::tui::Column;

std::map<int64_t, std::vector<DCUProcessInfo>> Lists(int rows) {
  std::map<int64_t, std::vector<DCUProcessInfo>> lists;
  for (int i = 0; i < rows; ++i) {
    kestu::sources::DeviceProcess r;
    r.dcu = i % 8;
    r.pid = 1000 + i;
    // Multiplying by an odd number modulo 65536 scatters the sizes without repeats below 65536
    // rows, so a sort by memory has real work: rows 1 and 9, both on device 1, get 7919 and 5735
    // MiB.
    r.deviceMemoryBytes = static_cast<uint64_t>((i * 7919) % 65536) << 20;
    r.facts.emplace();
    r.facts->pid = r.pid;
    r.facts->user = "user" + std::to_string(i % 37);
    r.facts->cpuPercent = (i * 31) % 1000 / 10.0;
    r.facts->commandLine = "python train.py --rank " + std::to_string(i);
    lists[r.dcu].emplace_back(std::move(r));
  }
  return lists;
}

void BM_SortAndFilter(benchmark::State& state, Column column, std::string text) {
  const auto lists = Lists(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The rows are flattened anew in each iteration, because SortRows orders them in place and
    // would otherwise be handed rows already in order.
    auto rows = kestu::tui::FilterRows(kestu::tui::Flatten(lists), {text, ""});
    kestu::tui::SortRows(rows, {column, false});
    benchmark::DoNotOptimize(rows);
  }
}

BENCHMARK_CAPTURE(BM_SortAndFilter, by_device, Column::kDCU, "")->Arg(200)->Arg(10000);
BENCHMARK_CAPTURE(BM_SortAndFilter, by_memory, Column::kDCUMem, "")->Arg(200)->Arg(10000);
// The command lines spell it "--rank", so this text finds rows only if the filter ignores case;
// 111 of 200 rows then contain it.
BENCHMARK_CAPTURE(BM_SortAndFilter, by_command_filtered, Column::kCommand, "RANK 1")
    ->Arg(200)
    ->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
