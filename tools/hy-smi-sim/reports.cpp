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

constexpr size_t kBannerWidth = 96;

// A title centred in a line of "=", as every output of the tool opens and ends with.
std::string banner(const std::string& title) {
  std::string inner = " " + title + " ";
  size_t left = (kBannerWidth - inner.size()) / 2;
  return std::string(left, '=') + inner + std::string(kBannerWidth - left - inner.size(), '=') +
         "\n";
}

std::string rule() { return std::string(kBannerWidth, '=') + "\n"; }

void opening(Output& o) {
  o.Out(banner("System Management Interface"));
  o.Out(rule());
}

void closing(Output& o) {
  o.Out(rule());
  o.Out(banner("End of SMI Log"));
}

// The device name of the tags, keys and titles.
std::string deviceWord(const ReportInput& in) { return in.older ? "DCU" : "HCU"; }

std::string format(const char* fmt, auto... args) {
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return std::string(buf, n < 0 ? 0 : static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

std::string tag(const ReportInput& in, int64_t id) {
  return deviceWord(in) + "[" + std::to_string(id) + "]";
}

std::string tagged(const ReportInput& in, int64_t id, const std::string& item) {
  return tag(in, id) + "\t\t: " + item + "\n";
}

// The memory report pads its tags with spaces and its lines with trailing spaces.
std::string padded(const ReportInput& in, int64_t id, const std::string& item) {
  return format("%-16s: %s          \n", tag(in, id).c_str(), item.c_str());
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

// The version "6.2.31" with the build suffix "-sim", the line padded with spaces.
Output driver(const ReportInput& in) {
  Output o;
  opening(o);
  o.Out("Driver Version: " + hostile("6.2.31-sim", in.escapes) + "   \n");
  closing(o);
  return o;
}

void deviceReport(Output& o, const DeviceSample& d, const ReportInput& in) {
  const int64_t id = d.id;
  const bool escapes = in.escapes;
  const std::string dev = deviceWord(in);
  auto out = [&](const std::string& item) { o.Out(tagged(in, id, item)); };
  auto figure = [&](const std::string& value) { return in.notAvailable ? "N/A" : value; };
  out("Device ID: 0x6100");
  out("VBIOS version: SIM.2.4.0");
  out("Temperature (Sensor edge) (C): " + Tenths(d.tempTenths));
  out("Temperature (Sensor junction) (C): " + figure(Tenths(d.tempTenths + 30)));
  out("Temperature (Sensor mem) (C): " + Tenths(d.tempTenths + 50));
  if (!in.missingLines) out("Temperature (Sensor core) (C): " + Tenths(d.tempTenths + 10));
  out("fclk clock level: 1 (1600Mhz)");
  out("mclk clock level: 3 (1200Mhz)");
  out(format("sclk clock level: %d (%dMhz)", d.sclkLevel, 800 + 100 * d.sclkLevel));
  out("socclk clock level: 2 (960Mhz)");
  out("pcie clock level 1 (16.0GT/s, x16 619Mhz)");
  out("Performance Level: " + d.perfLevel);
  if (!in.missingLines) out("Max Graphics Package Power (W): " + Tenths(d.capTenths));
  out("Average Graphics Package Power (W): " + Tenths(d.powerTenths));
  out(dev + " use (%): " + figure(std::to_string(d.util)));
  out(dev + format(" memory use (%%): %d", d.memPercent));
  out(dev + " Memory Vendor: " + hostile("simram", escapes));
  out("PCIe Replay Count: 0");
  out(format("Serial Number: SIM%08lld", static_cast<long long>(id)));
  out("Voltage (mV): 806");
  if (!in.missingLines) out("PCI Bus: " + BusId(id));
  out("Fan speed (%): not supported");
  // The firmware block goes to standard error: a reader that captures only standard output
  // loses it, one that merges both streams sees it in place.
  auto err = [&](const std::string& item) { o.Err(tagged(in, id, item)); };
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
  opening(o);
  for (size_t i = 0; i < in.model.devices.size(); ++i) {
    const DeviceSample& d = in.model.devices[i];
    if (i > 0) o.Out("\n");
    o.Out(banner(deviceWord(in) + " " + std::to_string(d.id)));
    deviceReport(o, d, in);
  }
  o.Out("\n");
  closing(o);
  return o;
}

// One line of the status table, every cell padded, the last one too; a space follows every
// cell, however long, so that the table keeps its field count.
struct StatusCells {
  std::string id, temp, pwr, perf, cap, vram, use, mode;
};

std::string statusRow(const StatusCells& c, bool older) {
  if (older)
    return format("%-5s %-8s %-9s %-8s %-9s %-7s %-6s %-9s \n", c.id.c_str(), c.temp.c_str(),
                  c.pwr.c_str(), c.perf.c_str(), c.cap.c_str(), c.vram.c_str(), c.use.c_str(),
                  c.mode.c_str());
  const bool title = c.id == "HCU";
  return format("%-7s %-8s %-10s %-8s %-10s %-10s %-9s %-8s %-8s %-9s \n", c.id.c_str(),
                c.temp.c_str(), c.pwr.c_str(), c.perf.c_str(), c.cap.c_str(), c.vram.c_str(),
                c.use.c_str(), title ? "Dec%" : "0.0%", title ? "Enc%" : "0.0%", c.mode.c_str());
}

// The oldest tables: seven columns with the fan's share, here half the use, and temperatures
// with a lowercase "c".
Output fanStatusTable(const ReportInput& in) {
  Output o;
  opening(o);
  const char* row = "%-7s %-8s %-10s %-8s %-8s %-10s %-9s \n";
  o.Out(format(row, "HCU", "Temp", "AvgPwr", "Perf", "Fan", "VRAM%", "HCU%"));
  for (const DeviceSample& d : in.model.devices) {
    o.Out(format(row, std::to_string(d.id).c_str(), (Tenths(d.tempTenths) + "c").c_str(),
                 (Tenths(d.powerTenths) + "W").c_str(), d.perfLevel.c_str(),
                 (Tenths(d.util * 5) + "%").c_str(), (std::to_string(d.memPercent) + "%").c_str(),
                 (std::to_string(d.util) + ".0%").c_str()));
  }
  closing(o);
  return o;
}

// Current tables have ten columns, with the decoder and encoder use, and print the device use
// with one decimal; older ones have eight and print it whole.
Output statusTable(const ReportInput& in) {
  if (in.fanTable) return fanStatusTable(in);
  Output o;
  opening(o);
  const std::string dev = deviceWord(in);
  o.Out(statusRow({dev, "Temp", "AvgPwr", "Perf", "PwrCap", "VRAM%", dev + "%", "Mode"}, in.older));
  for (const DeviceSample& d : in.model.devices) {
    StatusCells c;
    c.id = std::to_string(d.id);
    c.temp = Tenths(d.tempTenths) + "C";
    c.pwr = Tenths(d.powerTenths) + "W";
    c.cap = Tenths(d.capTenths) + "W";
    c.vram = std::to_string(d.memPercent) + "%";
    c.use = in.notAvailable ? "N/A"
            : in.older      ? std::to_string(d.util) + "%"
                            : std::to_string(d.util) + ".0%";
    c.perf = in.escapes ? d.perfLevel + kFieldEscapes : d.perfLevel;
    c.mode = in.escapes ? d.mode + kFieldEscapes : d.mode;
    o.Out(statusRow(c, in.older));
  }
  closing(o);
  return o;
}

// A block as current tools print it: the keys after "PID" indented by a tab, values and lists
// followed by spaces.
void processBlock(Output& o, const ProcessSample& p, int64_t pid, uint64_t vramTotalMiB,
                  const ReportInput& in) {
  const bool escapes = in.escapes;
  std::vector<std::string> nodes, indexes, gpuIds, buses;
  for (int64_t dev : p.devices) {
    nodes.push_back(std::to_string(dev + 2));
    indexes.push_back(std::to_string(dev));
    gpuIds.push_back(hostile(std::to_string(10000 + 1111 * dev), escapes));
    buses.push_back(BusId(dev));
  }
  o.Out("PID: " + std::to_string(pid) + " \n");
  o.Out("\tPASID: " + std::to_string(p.pasid) + " \n");
  o.Out("\tHCU Node(Include CPU sort): " + quotedList(nodes, p.doubleQuotes) + "   \n");
  o.Out("\tHCU Index: " + quotedList(indexes, p.doubleQuotes) + "   \n");
  o.Out("\tGPUID: " + quotedList(gpuIds, !p.doubleQuotes) + "   \n");
  o.Out("\tPCI BUS: " + quotedList(buses, p.doubleQuotes) + "   \n");
  o.Out("\tVRAM USED(MiB): " + std::to_string(p.vramMiB) + " \n");
  o.Out("\tVRAM USED(%): " +
        (p.percentUnknown ? std::string("inf") : std::to_string(p.vramMiB * 100 / vramTotalMiB)) +
        " \n");
  o.Out("\tSDMA USED: " + (in.notAvailable ? std::string("N/A") : std::to_string(p.sdma)) +
        " \n\n");
}

// Without processes only the heading stands between the banners.
Output processes(const ReportInput& in) {
  Output o;
  opening(o);
  o.Out("PIDs for KFD processes:\n");
  const uint64_t total = in.model.devices.empty() ? 1 : in.model.devices.front().vramTotalMiB;
  for (const ProcessSample& p : in.model.processes) {
    int64_t pid = p.index < in.pids.size() ? in.pids[p.index] : 0;
    processBlock(o, p, pid, total, in);
  }
  closing(o);
  return o;
}

Output ecc(const ReportInput& in) {
  Output o;
  opening(o);
  for (const DeviceSample& d : in.model.devices) {
    std::string state = d.ecc ? "ECC on" : "ECC off";
    o.Out(tagged(in, d.id, in.escapes ? kEscapes + state + kEscapes : state));
  }
  closing(o);
  return o;
}

Output memInfo(const ReportInput& in) {
  Output o;
  opening(o);
  const std::string label = hostile("vram", in.escapes);
  for (const DeviceSample& d : in.model.devices) {
    o.Out(padded(in, d.id, label + " Total Memory (MiB): " + std::to_string(d.vramTotalMiB)));
    std::string used = in.notAvailable ? "N/A" : std::to_string(d.vramUsedMiB);
    o.Out(padded(in, d.id, label + " Total Used Memory (MiB): " + used));
  }
  closing(o);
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
