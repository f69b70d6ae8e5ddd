// One tick of the whole program against the simulated device tool, next to its pieces: the
// device table refresh (partial and full, with every tool run delayed to show that the sources
// run in parallel), and the load panel's sample, whose share of the tick is the ratio of the
// two figures of one run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/tui/dcuinfo.h"
#include "cmd/kestu/tui/header.h"
#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/process.h"
#include "cmd/kestu/tui/sysload.h"
#include "cmd/kestu/tui/utils.h"
#include "docker/find.h"
#include "gpu/hysmi.h"
#include "lib/term/renderer.h"
#include "utils/init.h"
#include "utils/system.h"

namespace term = kestu::term;

namespace {

using Clock = std::chrono::system_clock;

// The simulator first on PATH, 8 devices and 64 processes, no Docker Engine.
void StartPackages() {
  static bool started = false;
  if (started) return;
  started = true;
  const std::string path = std::string(KESTU_SIM_DIR) + ":/usr/bin:/bin";
  setenv("PATH", path.c_str(), 1);
  setenv("HYSMI_SIM_DEVICES", "8", 1);
  setenv("HYSMI_SIM_PROCS", "64", 1);
  setenv("DOCKER_HOST", "unix:///nonexistent/kestu-bench.sock", 1);
  kestu::utils::Init();
  kestu::gpu::Init();
  kestu::docker::Init();
  kestu::backend::Init();
  kestu::tui::Init();
}

// The two sources of a partial refresh, one after the other, for comparison.
void BM_PartialSourcesInSequence(benchmark::State& state) {
  StartPackages();
  setenv("HYSMI_SIM_DELAY_MS", std::to_string(state.range(0)).c_str(), 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestu::gpu::GetDCUMemInfo());
    benchmark::DoNotOptimize(kestu::gpu::GetRunningInfo());
  }
  unsetenv("HYSMI_SIM_DELAY_MS");
}

void BM_UpdateDCUInfo(benchmark::State& state) {
  StartPackages();
  const bool full = state.range(1) != 0;
  setenv("HYSMI_SIM_DELAY_MS", std::to_string(state.range(0)).c_str(), 1);
  for (auto _ : state) kestu::backend::UpdateDCUInfo(full);
  unsetenv("HYSMI_SIM_DELAY_MS");
}

void BM_WholeTick(benchmark::State& state) {
  StartPackages();
  auto model = kestu::tui::NewModelMain(state.range(0), 60);
  model->StartNow();
  for (auto _ : state) {
    model->TickNow(Clock::now());
    benchmark::DoNotOptimize(model->View());
  }
}

// The renderer alone, on frames the whole screen drew on successive ticks: each one is diffed
// against the one before it, as the terminal would get them.
void BM_RenderFrames(benchmark::State& state) {
  StartPackages();
  const int width = static_cast<int>(state.range(0));
  auto model = kestu::tui::NewModelMain(width, 60);
  model->StartNow();
  std::vector<std::string> frames;
  for (int i = 0; i < 16; ++i) {
    model->TickNow(Clock::now() + std::chrono::seconds(i));
    frames.push_back(model->View());
  }
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  term::Renderer renderer(devNull, width, 60);
  size_t next = 0;
  for (auto _ : state) {
    renderer.Render(frames[next]);
    next = (next + 1) % frames.size();
  }
  ::close(devNull);
}

// The pieces of one tick, in process CPU time (every thread of kestu, not the tool's runs).
void BM_DeviceProcesses(benchmark::State& state) {
  StartPackages();
  for (auto _ : state) benchmark::DoNotOptimize(kestu::backend::GetDCUProcessInfo());
}

void BM_HostSample(benchmark::State& state) {
  StartPackages();
  for (auto _ : state) benchmark::DoNotOptimize(kestu::utils::GetSysInfo());
}

void BM_LoadPanelSample(benchmark::State& state) {
  StartPackages();
  auto panel = kestu::tui::NewModelSysLoad(state.range(0));
  panel->Init();
  kestu::tui::ModelMsg msg;
  msg.DCUInfo = kestu::backend::GetDCUInfo();
  for (auto _ : state) {
    msg.t = Clock::now();
    panel->Update(term::Msg(&msg));
    benchmark::DoNotOptimize(panel->View());
  }
}

// What the screen costs a tick, without the reading: the four panels take a snapshot and draw
// it, and the renderer writes the frame. The snapshots are refreshes of the simulator taken
// beforehand, used in turn with one second between ticks, so the charts hold one point a second
// and the rows change as they do on a running screen. The load panel's host figures are fixed
// but its CPU figure, so no panel reads the host.
void BM_ScreenOfOneTick(benchmark::State& state) {
  StartPackages();
  const int64_t width = state.range(0), height = 40;
  std::vector<kestu::tui::ModelMsg> snapshots(8);
  kestu::tui::initModelInfo(snapshots[0]);
  for (size_t i = 1; i < snapshots.size(); ++i) {
    snapshots[i] = snapshots[0];
    kestu::tui::updateModelInfo(snapshots[i], i,
                                kestu::backend::Refresh(kestu::tui::fullRefresh(i)));
  }
  Clock::time_point now = snapshots[0].t;
  int tick = 0;
  kestu::utils::SysInfo host = snapshots[0].systemInfo.value_or(kestu::utils::SysInfo{});
  kestu::tui::ModelHeader header;
  kestu::tui::ModelDCUInfo devices(width, height);
  kestu::tui::ModelSysLoad load(
      width,
      [&]() -> std::expected<kestu::utils::SysInfo, std::string> {
        host.CPUPercent = 20 + (tick * 37) % 60;
        return host;
      },
      [&] { return now; });
  kestu::tui::ModelProcessInfo processes(width);
  header.Init();
  devices.Init();
  load.Init();
  processes.Init();
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  term::Renderer renderer(devNull, static_cast<int>(width), static_cast<int>(height));
  auto oneTick = [&] {
    kestu::tui::ModelMsg& msg = snapshots[static_cast<size_t>(tick) % snapshots.size()];
    now += std::chrono::seconds(1);
    msg.t = now;
    const term::Msg m(&msg);
    header.Update(m);
    devices.Update(m);
    load.Update(m);
    processes.Update(m);
    // As the root model hands it to a screen of `height` rows: panels below are left out.
    std::string screen = header.View() + devices.View();
    if (std::count(screen.begin(), screen.end(), '\n') < height) screen += load.View();
    const auto shown = std::count(screen.begin(), screen.end(), '\n');
    if (shown < height) screen += processes.ViewTop(static_cast<int>(height - shown)) + "\n";
    renderer.Render(screen);
    ++tick;
  };
  // Full charts first: one point a second for longer than the widest window.
  for (int i = 0; i < 400; ++i) oneTick();
  for (auto _ : state) oneTick();
  ::close(devNull);
}

BENCHMARK(BM_PartialSourcesInSequence)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UpdateDCUInfo)
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->ArgNames({"delay_ms", "full"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WholeTick)->Arg(180)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeTick)->Arg(120)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_UpdateDCUInfo)->Args({0, 0})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DeviceProcesses)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_HostSample)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_RenderFrames)->Arg(180)->Arg(120)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenOfOneTick)->Arg(120)->Arg(180)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenOfOneTick)->Arg(120)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_LoadPanelSample)->Arg(180)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPanelSample)->Arg(120)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
