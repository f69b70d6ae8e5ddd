// Parsing the device tool's largest outputs, and, when the simulator is built, running it for
// the same output so that the tool's own cost and the parser's can be compared.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "gpu/hysmi.h"
#include "lib/exec/exec.h"
#include "utils/init.h"

namespace exec = kestu::exec;

namespace {

// Makes one report line: device 3 with "HCU use (%): 12.5" becomes "HCU[3]", two tabs, then ": HCU
// use (%): 12.5" and a line end. The index in brackets is what tells the devices of a large report
// apart, because the items after it repeat.
std::string tagged(int dev, const std::string& item) {
  return "HCU[" + std::to_string(dev) + "]\t\t: " + item + "\n";
}

// An "-a" report of `devices` devices, about forty lines each, as the tool prints it.
std::string fullReport(int devices) {
  std::string out =
      "\n============================ System Management Interface =============================\n";
  for (int d = 0; d < devices; ++d) {
    // Keeps the bus number at two digits, 40 to 99. From the 61st device on the addresses repeat:
    // devices 0 and 60 both get 0000:40:00.0, so in the 64-device report the address does not
    // identify a device.
    const std::string bus = "0000:" + std::to_string(40 + d % 60) + ":00.0";
    // A braced list in a range-for needs elements of one type. The bus item is a std::string, so
    // the literals are wrapped as well; a bare literal among them would not compile.
    for (const std::string& item : {std::string("Device ID: 0x6320"),
                                    std::string("VBIOS version: 113.1630.200"),
                                    std::string("Temperature (Sensor edge) (C): 34.0"),
                                    std::string("Temperature (Sensor junction) (C): 36.5"),
                                    std::string("Temperature (Sensor mem) (C): 33.0"),
                                    std::string("Temperature (Sensor core) (C): 35.0"),
                                    std::string("fclk clock level: 0 (1250Mhz)"),
                                    std::string("mclk clock level: 2 (1000Mhz)"),
                                    std::string("sclk clock level: 1 (300Mhz)"),
                                    std::string("socclk clock level: 3 (960Mhz)"),
                                    std::string("pcie clock level 1 (16.0GT/s, x16 619Mhz)"),
                                    std::string("Performance Level: auto"),
                                    std::string("Max Graphics Package Power (W): 300.0"),
                                    std::string("Average Graphics Package Power (W): 45.5"),
                                    std::string("HCU use (%): 12.5"),
                                    std::string("HCU memory use (%): 3"),
                                    std::string("HCU Memory Vendor: samsung"),
                                    std::string("PCIe Replay Count: 0"),
                                    std::string("Serial Number: PCB05A12345"),
                                    std::string("Voltage (mV): 806"),
                                    "PCI Bus: " + bus,
                                    std::string("MEC Firmware Version: 12.0"),
                                    std::string("MEC2 Firmware Version: 12.1"),
                                    std::string("RLC Firmware Version: 22"),
                                    std::string("SDMA Firmware Version: 6"),
                                    std::string("SDMA2 Firmware Version: 7"),
                                    std::string("SMC Firmware Version: 00.40.36.00"),
                                    std::string("Card Series: K100 AI"),
                                    std::string("Card Vendor: Chengdu Co., Ltd."),
                                    std::string("Current Socket Power (W): 45.0"),
                                    std::string("GPU use (%): 12"),
                                    std::string("Memory Activity: N/A")}) {
      out += tagged(d, item);
    }
    out +=
        "======================================================================================\n";
  }
  return out +
         "====================================== End of Log ====================================\n";
}

// A "--showpids" listing of `processes` processes spread over eight devices.
std::string pidListing(int processes) {
  std::string out =
      "================================= System Management Interface "
      "==================================\n";
  for (int p = 0; p < processes; ++p) {
    // Process 9, for example, goes to device 1 and gets PID 1009, PASID 32777, node 3, index 1 and
    // bus 41. The PIDs are distinct, so the expected number of results can equal the number of
    // processes.
    const int dev = p % 8;
    out += "PID: " + std::to_string(1000 + p) + "\nPASID: " + std::to_string(32768 + p) +
           "\nHCU Node(Include CPU sort): ['" + std::to_string(dev + 2) + "']\nHCU Index: ['" +
           std::to_string(dev) +
           "']\nGPUID: ['61344']\nPCI BUS: ['0000:" + std::to_string(40 + dev) +
           ":00.0']\nVRAM USED(MiB): 1024\nVRAM USED(%): 2\nSDMA USED: 0\n"
           "======================================================================================="
           "=========\n";
  }
  return out;
}

// Both parser benchmarks call this before they parse. The library may enter a benchmark function
// several times while it settles the iteration count, so these two calls are repeated within one
// process and have to tolerate that.
void init() {
  kestu::utils::initUnitPatterns();
  kestu::gpu::Init();
}

void BM_ParseFullReport(benchmark::State& state) {
  init();
  const std::string text = fullReport(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Checking the device count as well as success keeps a parse that loses devices from passing
    // as a fast one.
    auto got = kestu::gpu::parseSMIAllReport(text);
    if (!got || got->size() != static_cast<size_t>(state.range(0)))
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(got);
  }
  // The same text is parsed in each iteration, so the rate is input read per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFullReport)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_ParsePidListing(benchmark::State& state) {
  init();
  const std::string text = pidListing(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // One entry per process is expected: 1000 at the registered size, from 125 processes on each
    // of the eight devices.
    auto got = kestu::gpu::parseDCUPidInfo(text);
    if (!got || got->size() != static_cast<size_t>(state.range(0)))
      state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePidListing)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One run of the simulator for an output, without parsing, where the simulator is built.
void BM_RunSimulator(benchmark::State& state, std::vector<std::string> args) {
  const std::string sim = std::string(KESTU_SIM_DIR) + "/hy-smi";
  if (!std::filesystem::exists(sim)) {
    // Returning before the loop reports the error for this benchmark alone and lets the others
    // run.
    state.SkipWithError("simulator not built");
    return;
  }
  // The program has to come before its options. args is this call's own copy, so the path is put
  // in front once even when the library enters the function again.
  args.insert(args.begin(), sim);
  for (auto _ : state) {
    // The simulator works in a process of its own, so its processor time is not in the benchmark's
    // CPU column; compare the wall time with the parsers' figures.
    auto got = exec::Run(args, {.capture = exec::Capture::Merged});
    if (!got) state.SkipWithError(got.error().c_str());
    benchmark::DoNotOptimize(got);
  }
}
// This asks for the kind of output BM_ParseFullReport reads, and showpids for that of
// BM_ParsePidListing. No size is passed, so the amount of output is the simulator's own.
BENCHMARK_CAPTURE(BM_RunSimulator, full_report, std::vector<std::string>{"-a"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RunSimulator, showpids, std::vector<std::string>{"--showpids"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
