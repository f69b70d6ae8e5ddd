#include "tools/hy-smi-sim/reports.h"

#include <cstdio>
#include <string>

namespace hysmi {
namespace {

// Hostile text: a screen clear, a title change and a CSI written as a C1 control in UTF-8. It is
// valid UTF-8, so the report patterns that capture "(.*)" still take it in whole.
constexpr const char* kEscapes =
    "\x1b[2J\x1b]0;pwned\x07\xc2\x9b"
    "31m";
// The status table is split into fields at white space, not matched, so its cells also get a
// bare C1 byte (invalid UTF-8). Neither text holds white space: the field count stays.
constexpr const char* kFieldEscapes =
    "\x1b[2J\xc2\x9b"
    "31m\x9b";

std::string banner(const char* title) {
  return std::string("=================== ") + title + " ===================\n";
}

std::string format(const char* fmt, auto... args) {
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return std::string(buf, n < 0 ? 0 : static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

std::string tagged(int64_t id, const std::string& item) {
  return "HCU[" + std::to_string(id) + "]\t\t: " + item + "\n";
}

std::string hostile(const std::string& text, bool escapes) {
  return escapes ? text + kEscapes : text;
}

std::string quotedList(const std::vector<std::string>& items, bool doubleQuotes) {
  const char quote = doubleQuotes ? '"' : '\'';
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote + items[i] + quote;
  }
  return out + "]";
}

Output version(const ReportInput& in) {
  Output o;
  o.Out(in.escapes ? std::string("version 1.6.0 (sim") + kEscapes + ")\n"
                   : "version 1.6.0 (sim)\n");
  return o;
}

Output driver(const ReportInput& in) {
  Output o;
  o.Out(banner("HCU Management Simulator"));
  o.Out("Driver version: " + hostile("6.2.31-sim", in.escapes) + "\n");
  o.Out(banner("End of Report"));
  return o;
}

void deviceReport(Output& o, const DeviceSample& d, bool escapes) {
  const int64_t id = d.id;
  auto out = [&](const std::string& item) { o.Out(tagged(id, item)); };
  out("Device ID: 0x6100");
  out("VBIOS version: SIM.2.4.0");
  out("Temperature (Sensor edge) (C): " + Tenths(d.tempTenths));
  out("Temperature (Sensor junction) (C): " + Tenths(d.tempTenths + 30));
  out("Temperature (Sensor mem) (C): " + Tenths(d.tempTenths + 50));
  out("Temperature (Sensor core) (C): " + Tenths(d.tempTenths + 10));
  out("fclk clock level: 1 (1600Mhz)");
  out("mclk clock level: 3 (1200Mhz)");
  out(format("sclk clock level: %d (%dMhz)", d.sclkLevel, 800 + 100 * d.sclkLevel));
  out("socclk clock level: 2 (960Mhz)");
  out("pcie clock level 1 (16.0GT/s, x16 619Mhz)");
  out("Performance Level: " + d.perfLevel);
  out("Max Graphics Package Power (W): " + Tenths(d.capTenths));
  out("Average Graphics Package Power (W): " + Tenths(d.powerTenths));
  out(format("HCU use (%%): %d", d.util));
  out(format("HCU memory use (%%): %d", d.memPercent));
  out("HCU Memory Vendor: " + hostile("simram", escapes));
  out("PCIe Replay Count: 0");
  out(format("Serial Number: SIM%08lld", static_cast<long long>(id)));
  out("Voltage (mV): 806");
  out("PCI Bus: " + BusId(id));
  out("Fan speed (%): not supported");
  // The firmware block goes to standard error: a reader that captures only standard output
  // loses it, one that merges both streams sees it in place.
  auto err = [&](const std::string& item) { o.Err(tagged(id, item)); };
  err("MEC Firmware Version: 78");
  err("MEC2 Firmware Version: 78");
  err("RLC Firmware Version: 17");
  err("SDMA Firmware Version: 8");
  err("SDMA2 Firmware Version: 8");
  err("SMC Firmware Version: 55.45.0");
  out("Card Series: " + hostile("HX64_SIM accelerator", escapes));
  out("Card Vendor: " + hostile("Simulated Devices Ltd.", escapes));
}

Output fullReport(const ReportInput& in) {
  Output o;
  o.Out(banner("HCU Management Simulator"));
  for (size_t i = 0; i < in.model.devices.size(); ++i) {
    const DeviceSample& d = in.model.devices[i];
    if (i > 0) o.Out("\n");
    o.Out(banner(("HCU " + std::to_string(d.id)).c_str()));
    deviceReport(o, d, in.escapes);
  }
  o.Out("\n");
  o.Out(banner("End of Report"));
  return o;
}

std::string statusRow(const char* id, const char* temp, const char* pwr, const char* perf,
                      const char* cap, const char* vram, const char* hcu, const char* mode) {
  return format("%-6s %-8s %-9s %-8s %-9s %-7s %-6s %s\n", id, temp, pwr, perf, cap, vram, hcu,
                mode);
}

Output statusTable(const ReportInput& in) {
  Output o;
  o.Out(banner("HCU Management Simulator"));
  o.Out(banner("Device Status"));
  o.Out(statusRow("HCU", "Temp", "AvgPwr", "Perf", "PwrCap", "VRAM%", "HCU%", "Mode"));
  for (const DeviceSample& d : in.model.devices) {
    std::string id = std::to_string(d.id);
    std::string temp = Tenths(d.tempTenths) + "C";
    std::string pwr = Tenths(d.powerTenths) + "W";
    std::string cap = Tenths(d.capTenths) + "W";
    std::string vram = std::to_string(d.memPercent) + "%";
    std::string hcu = std::to_string(d.util) + "%";
    std::string perf = in.escapes ? d.perfLevel + kFieldEscapes : d.perfLevel;
    std::string mode = in.escapes ? d.mode + kFieldEscapes : d.mode;
    o.Out(statusRow(id.c_str(), temp.c_str(), pwr.c_str(), perf.c_str(), cap.c_str(), vram.c_str(),
                    hcu.c_str(), mode.c_str()));
  }
  o.Out(banner("End of Report"));
  return o;
}

void processBlock(Output& o, const ProcessSample& p, int64_t pid, uint64_t vramTotalMiB,
                  bool escapes) {
  std::vector<std::string> nodes, indexes, gpuIds, buses;
  for (int64_t dev : p.devices) {
    nodes.push_back(std::to_string(dev + 2));
    indexes.push_back(std::to_string(dev));
    gpuIds.push_back(hostile(std::to_string(10000 + 1111 * dev), escapes));
    buses.push_back(BusId(dev));
  }
  o.Out("PID: " + std::to_string(pid) + "\n");
  o.Out("PASID: " + std::to_string(p.pasid) + "\n");
  o.Out("HCU Node(Include CPU sort): " + quotedList(nodes, p.doubleQuotes) + "\n");
  o.Out("HCU Index: " + quotedList(indexes, p.doubleQuotes) + "\n");
  o.Out("GPUID: " + quotedList(gpuIds, !p.doubleQuotes) + "\n");
  o.Out("PCI BUS: " + quotedList(buses, p.doubleQuotes) + "\n");
  o.Out("VRAM USED(MiB): " + std::to_string(p.vramMiB) + "\n");
  o.Out("VRAM USED(%): " +
        (p.percentUnknown ? std::string("inf") : std::to_string(p.vramMiB * 100 / vramTotalMiB)) +
        "\n");
  o.Out("SDMA USED: " + std::to_string(p.sdma) + "\n\n");
}

Output processes(const ReportInput& in) {
  Output o;
  o.Out(banner("HCU Management Simulator"));
  o.Out(banner("Device Processes"));
  const uint64_t total = in.model.devices.empty() ? 1 : in.model.devices.front().vramTotalMiB;
  for (const ProcessSample& p : in.model.processes) {
    int64_t pid = p.index < in.pids.size() ? in.pids[p.index] : 0;
    processBlock(o, p, pid, total, in.escapes);
  }
  if (in.model.processes.empty()) o.Out("No process holds a device\n");
  o.Out(banner("End of Report"));
  return o;
}

Output ecc(const ReportInput& in) {
  Output o;
  o.Out(banner("HCU Management Simulator"));
  o.Out(banner("ECC Status"));
  for (const DeviceSample& d : in.model.devices) {
    std::string state = d.ecc ? "ECC on" : "ECC off";
    o.Out(tagged(d.id, in.escapes ? kEscapes + state + kEscapes : state));
  }
  o.Out(banner("End of Report"));
  return o;
}

Output memInfo(const ReportInput& in) {
  Output o;
  o.Out(banner("HCU Management Simulator"));
  o.Out(banner("Memory Usage"));
  const std::string label = hostile("vram", in.escapes);
  for (const DeviceSample& d : in.model.devices) {
    o.Out(tagged(d.id, label + " Total Memory (MiB): " + std::to_string(d.vramTotalMiB)));
    o.Out(tagged(d.id, label + " Used Memory (MiB): " + std::to_string(d.vramUsedMiB)));
  }
  o.Out(banner("End of Report"));
  return o;
}

}  // namespace

std::string BusId(int64_t id) {
  return format("%04llx:%02llx:00.0", static_cast<unsigned long long>(id / 64),
                static_cast<unsigned long long>(3 + (id % 64) * 4));
}

Output Report(Invocation which, const ReportInput& in) {
  switch (which) {
    case Invocation::Version:
      return version(in);
    case Invocation::Driver:
      return driver(in);
    case Invocation::All:
      return fullReport(in);
    case Invocation::Status:
      return statusTable(in);
    case Invocation::Pids:
      return processes(in);
    case Invocation::Ecc:
      return ecc(in);
    case Invocation::MemInfo:
      return memInfo(in);
    case Invocation::Unknown:
      break;
  }
  return Output{};
}

}  // namespace hysmi
