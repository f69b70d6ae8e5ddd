// The cost of the load panel's charts: one sample at 180 columns (four widgets rebuilt and
// drawn, host statistics injected), and one point plus one view of a 77-wide widget.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/sysload.h"
#include "cmd/kestu/tui/timechart.h"
#include "cmd/kestu/tui/utils.h"

namespace {

using namespace std::chrono;
using Clock = system_clock;

const Clock::time_point kStart = sys_days{2025y / March / 7} + 12h;

kestu::utils::SysInfo Host(int i) {
  kestu::utils::SysInfo s;
  s.LoadAverage1 = 0.5;
  s.CPUPercent = 50 + 45 * std::sin(i / 9.0);
  s.MemTotal = 32ULL << 30;
  s.MemUsage = 8ULL << 30;
  s.MemUsagePercent = 25;
  return s;
}

void BM_UpdateInfo180(benchmark::State& state) {
  kestu::tui::Init();
  int i = 0;
  Clock::time_point now = kStart;
  kestu::tui::ModelSysLoad panel(
      180, [&] { return Host(i); }, [&] { return now; });
  panel.Init();
  for (int k = 0; k < 8; ++k) {
    kestu::sources::Device d;
    d.id = k;
    d.utilization = static_cast<float>(10 * k);
    d.memoryUsedPercent = static_cast<float>(5 * k);
    panel.Cache[k] = d;
  }
  // Fill the windows first, so every call works on full charts.
  for (; i < 400; ++i) {
    now = kStart + seconds(i);
    panel.updateInfo(now);
  }
  for (auto _ : state) {
    now = kStart + seconds(++i);
    panel.updateInfo(now);
  }
}
BENCHMARK(BM_UpdateInfo180)->Unit(benchmark::kMicrosecond);

void BM_PutPointView77(benchmark::State& state) {
  auto w = kestu::tui::NewTimeChart(77, 5, 0, 100, {{"default", "#ff3030ff"}}, kStart);
  w->Init();
  int i = 0;
  for (auto _ : state) {
    const auto now = kStart + seconds(++i);
    w->PutPoint({{"default", {{now, 50 + 45 * std::sin(i / 9.0)}}}}, now);
    benchmark::DoNotOptimize(w->View());
  }
}
BENCHMARK(BM_PutPointView77)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
