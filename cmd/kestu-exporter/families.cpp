#include "cmd/kestu-exporter/families.h"

#include <prometheus/text_serializer.h>

#include <charconv>
#include <set>
#include <sstream>

#include "cmd/kestu-exporter/version.h"
#include "lib/text/sanitize.h"
#include "sources/memory.h"

namespace kestu::exporter {
namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Labels = std::vector<ClientMetric::Label>;

// Builds one family; series are added in the caller's order.
class Family {
 public:
  Family(std::string name, std::string help, MetricType type = MetricType::Gauge) {
    f_.name = std::move(name);
    f_.help = std::move(help);
    f_.type = type;
  }
  void Add(Labels labels, double value) {
    ClientMetric m;
    for (auto& l : labels) l.value = text::Sanitize(l.value);
    m.label = std::move(labels);
    if (f_.type == MetricType::Counter)
      m.counter.value = value;
    else
      m.gauge.value = value;
    f_.metric.push_back(std::move(m));
  }
  void MoveInto(std::vector<MetricFamily>& out) {
    if (!f_.metric.empty()) out.push_back(std::move(f_));
  }

 private:
  MetricFamily f_;
};

std::string dcuLabel(int64_t id) { return std::to_string(id); }

// A figure the tool printed, read as a 32-bit float, as the double of its shortest decimal
// text: 45.3 stays 45.3 instead of becoming 45.29999923706055.
double figure(float f) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc{}) return f;
  double d = f;
  std::from_chars(buf, end, d);
  return d;
}

void addInfo(const Collection& c, std::vector<MetricFamily>& out) {
  Family info("kestu_dcu_info",
              "Identity of a DCU, always 1; from the full device report, read at most once a "
              "minute.");
  if (c.all) {
    for (const auto& [id, a] : *c.all)
      info.Add({{"dcu", dcuLabel(id)},
                {"bus_id", a.PCIBus},
                {"card_series", a.CardSeries},
                {"card_vendor", a.CardVendor},
                {"serial_number", a.SerialNumber},
                {"vbios_version", a.VBIOSVersion}},
               1);
  }
  info.MoveInto(out);
}

void addStatus(const Collection& c, std::vector<MetricFamily>& out) {
  Family util("kestu_dcu_utilization_ratio", "Share of time the DCU was busy, from 0 to 1.");
  Family temp("kestu_dcu_temperature_celsius", "Temperature of the DCU in degrees Celsius.");
  Family power("kestu_dcu_power_watts", "Average package power of the DCU in watts.");
  Family level("kestu_dcu_performance_level",
               "Performance level of the DCU: 1 for the current level.");
  Family mode("kestu_dcu_power_mode", "Power mode of the DCU: 1 for the current mode.");
  if (c.status) {
    for (const auto& [id, s] : *c.status) {
      std::string dcu = dcuLabel(id);
      util.Add({{"dcu", dcu}}, figure(s.HCUPerc) / 100);
      temp.Add({{"dcu", dcu}}, figure(s.Temp));
      power.Add({{"dcu", dcu}}, figure(s.AvgPower));
      if (!s.PerformanceLevel.empty()) level.Add({{"dcu", dcu}, {"level", s.PerformanceLevel}}, 1);
      if (!s.Mode.empty()) mode.Add({{"dcu", dcu}, {"mode", s.Mode}}, 1);
    }
  }
  util.MoveInto(out);
  temp.MoveInto(out);
  power.MoveInto(out);
  level.MoveInto(out);
  mode.MoveInto(out);
}

void addMemory(const Collection& c, std::vector<MetricFamily>& out) {
  Family used("kestu_dcu_memory_used_bytes", "Device memory in use, in bytes.");
  Family total("kestu_dcu_memory_total_bytes", "Device memory of the DCU, in bytes.");
  if (c.meminfo) {
    for (const auto& [id, m] : *c.meminfo) {
      if (auto bytes = sources::BytesOf(m.Used))
        used.Add({{"dcu", dcuLabel(id)}}, static_cast<double>(*bytes));
      if (auto bytes = sources::BytesOf(m.Total))
        total.Add({{"dcu", dcuLabel(id)}}, static_cast<double>(*bytes));
    }
  }
  used.MoveInto(out);
  total.MoveInto(out);
}

void addFullReport(const Collection& c, std::vector<MetricFamily>& out) {
  Family sensor("kestu_dcu_sensor_temperature_celsius",
                "Temperature of one sensor of the DCU in degrees Celsius; from the full device "
                "report, read at most once a minute.");
  Family cap("kestu_dcu_power_cap_watts",
             "Package power cap of the DCU in watts; from the full device report, read at most "
             "once a minute.");
  Family clock("kestu_dcu_clock_hertz",
               "Current frequency of one clock of the DCU in hertz; from the full device report, "
               "read at most once a minute.");
  if (c.all) {
    for (const auto& [id, a] : *c.all) {
      std::string dcu = dcuLabel(id);
      for (const auto& [name, value] : {std::pair{"edge", a.TempEdge},
                                        {"junction", a.TempJunction},
                                        {"mem", a.TempMem},
                                        {"core", a.TempCores}})
        sensor.Add({{"dcu", dcu}, {"sensor", name}}, figure(value));
      cap.Add({{"dcu", dcu}}, figure(a.MaxPwr));
      for (const auto& [name, info] : {std::pair{"sclk", &a.SClock},
                                       {"mclk", &a.MClock},
                                       {"fclk", &a.FClock},
                                       {"socclk", &a.SOCClock}}) {
        if (!*info) continue;
        if (auto hz = ParseFrequency((*info)->Freq))
          clock.Add({{"dcu", dcu}, {"clock", name}}, *hz);
      }
    }
  }
  sensor.MoveInto(out);
  cap.MoveInto(out);
  clock.MoveInto(out);
}

void addEcc(const Collection& c, std::vector<MetricFamily>& out) {
  Family ecc("kestu_dcu_ecc_enabled",
             "Whether ECC is on for the DCU (1) or off (0); from the ECC report, read at most "
             "once a minute.");
  if (c.ecc) {
    for (const auto& [id, on] : *c.ecc) ecc.Add({{"dcu", dcuLabel(id)}}, on ? 1 : 0);
  }
  ecc.MoveInto(out);
}

// The devices any source of this collection reported, so a device without processes counts 0.
std::set<int64_t> knownDevices(const Collection& c) {
  std::set<int64_t> ids;
  auto addKeys = [&ids](const auto& source) {
    if (!source) return;
    for (const auto& entry : *source) ids.insert(entry.first);
  };
  addKeys(c.all);
  addKeys(c.status);
  addKeys(c.meminfo);
  addKeys(c.ecc);
  return ids;
}

void addProcesses(const Collection& c, std::vector<MetricFamily>& out) {
  if (!c.processes) return;
  Family count("kestu_dcu_processes", "Number of processes that hold memory of the DCU.");
  Family mem("kestu_dcu_process_memory_bytes",
             "Device memory held by the process, in bytes, as the device tool reports it.");
  Family cpu("kestu_dcu_process_cpu_seconds_total",
             "CPU time of the process, user and system, in seconds.", MetricType::Counter);
  Family rss("kestu_dcu_process_resident_memory_bytes",
             "Resident host memory of the process, in bytes.");
  Family info("kestu_dcu_process_info",
              "A process that uses the DCU, always 1: its user, its program's name and its "
              "container's id (empty outside containers).");
  std::map<int64_t, int> perDevice;
  for (int64_t id : knownDevices(c)) perDevice[id] = 0;
  for (const auto& p : *c.processes) ++perDevice[p.dcu];
  for (const auto& [id, n] : perDevice) count.Add({{"dcu", dcuLabel(id)}}, n);
  for (const auto& p : *c.processes) {
    Labels key{{"dcu", dcuLabel(p.dcu)}, {"pid", std::to_string(p.pid)}};
    if (p.deviceMemoryBytes) mem.Add(key, static_cast<double>(*p.deviceMemoryBytes));
    if (p.cpuSeconds) cpu.Add(key, *p.cpuSeconds);
    if (p.residentBytes) rss.Add(key, static_cast<double>(*p.residentBytes));
    Labels labels = key;
    labels.push_back({"user", p.user});
    labels.push_back({"command", p.command});
    labels.push_back({"container", p.container});
    info.Add(std::move(labels), 1);
  }
  count.MoveInto(out);
  mem.MoveInto(out);
  cpu.MoveInto(out);
  rss.MoveInto(out);
  info.MoveInto(out);
}

void addIdentity(const Collection& c, std::vector<MetricFamily>& out) {
  Family driver("kestu_driver_info",
                "Versions of the device driver and the device tool, always 1; read at most once a "
                "minute.");
  if (c.version)
    driver.Add(
        {{"driver_version", c.version->DriverVersion}, {"smi_version", c.version->SMIVersion}}, 1);
  driver.MoveInto(out);
  Family build("kestu_exporter_build_info", "Version of kestu-exporter, always 1.");
  build.Add({{"version", kVersion}}, 1);
  build.MoveInto(out);
}

void addOutcomes(const Collection& c, std::vector<MetricFamily>& out) {
  Family success("kestu_collector_success",
                 "Whether the source's last run succeeded (1) or failed (0).");
  Family duration("kestu_collector_duration_seconds", "Wall time of the source's last run.");
  for (const auto& [source, o] : c.outcomes) {
    success.Add({{"source", source}}, o.success ? 1 : 0);
    duration.Add({{"source", source}}, o.seconds);
  }
  success.MoveInto(out);
  duration.MoveInto(out);
}

}  // namespace

std::optional<double> ParseFrequency(std::string_view text) {
  static const std::pair<const char*, double> units[] = {
      {"ghz", 1e9}, {"mhz", 1e6}, {"khz", 1e3}, {"hz", 1}};
  std::string lower;
  for (char ch : text) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  for (const auto& [suffix, scale] : units) {
    std::string_view s(lower);
    if (!s.ends_with(suffix)) continue;
    s.remove_suffix(std::char_traits<char>::length(suffix));
    while (s.ends_with(' ')) s.remove_suffix(1);
    double n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !(n >= 0) || n > 1e6)
      return std::nullopt;
    return n * scale;
  }
  return std::nullopt;
}

std::vector<MetricFamily> BuildFamilies(const Collection& c) {
  std::vector<MetricFamily> out;
  addInfo(c, out);
  addStatus(c, out);
  addMemory(c, out);
  addFullReport(c, out);
  addEcc(c, out);
  addProcesses(c, out);
  addIdentity(c, out);
  addOutcomes(c, out);
  return out;
}

std::string Expose(const std::vector<MetricFamily>& families) {
  std::ostringstream s;
  prometheus::TextSerializer().Serialize(s, families);
  return s.str();
}

}  // namespace kestu::exporter
