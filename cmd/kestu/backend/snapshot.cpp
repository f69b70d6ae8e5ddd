/*
 * Takes one full reading of the devices and their processes and turns it into JSON text in three
 * separate steps: ReadSnapshot gathers, SnapshotJson lays out, SnapshotText prints. Only the first
 * touches the host, so the other two can be tested on a snapshot built by hand. The orNull
 * overloads carry the rule that a figure nobody gave is written as null while its field stays, so
 * that the layout is the same for every device and process.
 */
#include "cmd/kestu/backend/snapshot.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "cmd/kestu/backend/main.h"
#include "lib/procfs/reader.h"
#include "sources/readings.h"
#include "sources/workload_cache.h"

namespace kestu::backend {
namespace {

using json = nlohmann::ordered_json;

template <typename T>
json orNull(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// A single-precision figure as it was printed (120.5, not 120.5000030517578): its shortest
// decimal form read back as a double.
json orNull(const std::optional<float>& v) {
  // JSON has no spelling for NaN or infinity, so these count as unknown.
  if (!v || !std::isfinite(*v)) return nullptr;
  char buf[32];
  // to_chars writes no terminating zero, so the string is cut at `end` before strtod reads it.
  // 120.3f becomes "120.3" and then the double 120.3; a plain widening would carry the float's
  // rounding error into the output.
  const auto end = std::to_chars(buf, buf + sizeof buf, *v).ptr;
  return std::strtod(std::string(buf, end).c_str(), nullptr);
}

json orNull(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? json(*v) : json(nullptr);
}

// Level and frequency are judged apart, so one may be null beside a known other; the object itself
// is there even when both are.
json clockJson(const sources::DeviceClock& c) {
  return {{"level", orNull(c.level)}, {"hertz", orNull(c.hertz)}};
}

// An empty text tells nothing either.
json orNull(const std::string& s) { return s.empty() ? json(nullptr) : json(s); }
// A present but empty text also ends as null, by way of the overload above.
json orNull(const std::optional<std::string>& s) { return s ? orNull(*s) : json(nullptr); }

std::string utcText(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  // gmtime_r fills the caller's own struct, where gmtime would use a buffer shared by the whole
  // process.
  gmtime_r(&secs, &utc);
  char buf[32];
  // The trailing Z is literal and holds because the fields are UTC. Fractions of a second are not
  // shown: 1798761600 s after the epoch gives 2027-01-01T00:00:00Z.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

json deviceJson(const sources::Device& d) {
  const auto& id = d.identity;
  const auto& fw = id.firmware;
  // A braced list made up of pairs that start with a string becomes a JSON object, and
  // ordered_json keeps the fields in the order written here. Renaming or removing one changes the
  // layout that kSnapshotSchema numbers.
  return {
      {"id", d.id},
      // A full report, this one or the last that succeeded, named the device.
      {"in_full_report", id != sources::DeviceIdentity{}},
      {"name", orNull(id.series)},
      {"vendor", orNull(id.vendor)},
      {"bus_id", orNull(id.busId)},
      {"serial_number", orNull(id.serialNumber)},
      {"device_id", orNull(id.deviceId)},
      {"vbios_version", orNull(id.vbiosVersion)},
      {"memory_vendor", orNull(id.memoryVendor)},
      {"firmware",
       {{"mec", orNull(fw.mec)},
        {"mec2", orNull(fw.mec2)},
        {"rlc", orNull(fw.rlc)},
        {"sdma", orNull(fw.sdma)},
        {"sdma2", orNull(fw.sdma2)},
        {"smc", orNull(fw.smc)}}},
      {"performance_level", orNull(d.performanceLevel)},
      {"temperature_c", orNull(d.temperature)},
      {"sensors_c",
       {{"edge", orNull(d.sensors.edge)},
        {"junction", orNull(d.sensors.junction)},
        {"memory", orNull(d.sensors.memory)},
        {"core", orNull(d.sensors.core)}}},
      {"power_average_w", orNull(d.powerAverage)},
      {"power_cap_w", orNull(d.powerCap)},
      {"voltage_mv", orNull(d.voltageMillivolts)},
      {"memory_total_bytes", orNull(d.memoryTotalBytes)},
      {"memory_used_bytes", orNull(d.memoryUsedBytes)},
      {"memory_used_percent", orNull(d.memoryUsedPercent)},
      {"utilization_percent", orNull(d.utilization)},
      {"power_mode", orNull(d.powerMode)},
      {"fan_percent", orNull(d.fanPercent)},
      {"clocks",
       {{"sclk", clockJson(d.sclk)},
        {"mclk", clockJson(d.mclk)},
        {"fclk", clockJson(d.fclk)},
        {"socclk", clockJson(d.socclk)}}},
      {"pcie",
       {{"level", orNull(d.pcie.level)},
        {"width", orNull(d.pcie.width)},
        {"transfers_per_second", orNull(d.pcie.transfersPerSecond)},
        {"hertz", orNull(d.pcie.hertz)},
        {"replays", orNull(d.pcieReplays)}}},
      {"ecc", orNull(d.ecc)},
      {"mig", orNull(d.mig)},
  };
}

json processJson(const sources::DeviceProcess& p) {
  const sources::ProcessFacts none;
  // A process without facts borrows the empty `none`, so its facts turn null through the same code
  // as any other unknown figure. Device, pid, device memory and sdma come from `p` itself and do
  // not depend on the facts.
  const sources::ProcessFacts& f = p.facts ? *p.facts : none;
  return {
      {"device", p.dcu},
      {"pid", p.pid},
      {"start_ticks", orNull(f.startTicks)},
      {"user", orNull(f.user)},
      {"cpu_percent", orNull(f.cpuPercent)},
      {"memory_percent", orNull(f.memoryPercent)},
      {"cpu_seconds", orNull(f.cpuSeconds)},
      {"resident_bytes", orNull(f.residentBytes)},
      {"device_memory_bytes", orNull(p.deviceMemoryBytes)},
      {"sdma", orNull(p.sdma)},
      {"command", orNull(f.commandLine)},
      {"workload",
       {
           {"container", orNull(sources::ContainerOf(p))},
           {"pod_uid", orNull(f.workload.pod_uid)},
           {"slurm_job", orNull(f.workload.slurm_job)},
       }},
  };
}

}  // namespace

Snapshot ReadSnapshot() {
  Snapshot s;
  // Taken before the tools run; the same instant serves below as `now` for the process facts.
  s.time = std::chrono::system_clock::now();
  s.host = HostName;
  sources::DeviceRequest request;
  request.all = request.ecc = request.version = request.pids = true;
  const auto readings = sources::ReadDevices(request);
  // Left absent on failure; printJson in main.cpp then prints no snapshot and exits with 1.
  if (const auto* v = sources::Succeeded(readings.version)) s.versions = *v;
  s.devices = sources::MergeDevices(readings);
  if (const auto* listing = sources::Succeeded(readings.pids)) {
    const procfs::Reader reader;
    // Without a DockerPidInfo the map is empty, and the processes are still built.
    const sources::ContainerIds containers =
        DockerPidInfo != nullptr ? DockerPidInfo->GetPidInfo() : sources::ContainerIds{};
    const sources::HostView host{.reader = reader,
                                 .containers = containers,
                                 .now = s.time,
                                 .users = utils::Accounts(),
                                 .workloads = true};
    s.processes = sources::BuildDeviceProcesses(*listing, host);
  }
  return s;
}

json SnapshotJson(const Snapshot& snapshot, std::string_view kestuVersion) {
  // Started as an array so that a host with no devices gives [] rather than null; the same goes
  // for the processes.
  json devices = json::array();
  // The map is walked by ascending device id, which fixes the order in the output.
  for (const auto& [id, d] : snapshot.devices) devices.push_back(deviceJson(d));
  json processes = json::array();
  for (const auto& p : snapshot.processes) processes.push_back(processJson(p));
  const auto& v = snapshot.versions;
  return {
      {"schema", kSnapshotSchema},
      {"time", utcText(snapshot.time)},
      {"host", orNull(snapshot.host)},
      {"versions",
       {
           {"kestu", std::string(kestuVersion)},
           {"driver", v ? orNull(v->DriverVersion) : json(nullptr)},
           {"hy_smi", v ? orNull(v->SMIVersion) : json(nullptr)},
       }},
      {"devices", std::move(devices)},
      {"processes", std::move(processes)},
  };
}

std::string SnapshotText(const json& j) {
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace kestu::backend
