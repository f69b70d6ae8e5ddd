/*
 * Turns the separate results of the device tool's reports into one record per device id. A merge
 * starts from an empty map and applies the full report, then ECC, memory and the status table, so
 * the order of these steps decides which figure wins. One class adds identities that outlive a
 * failed full report; another builds on it, remembers each source's last run and keeps rows for
 * devices that vanish. Both guard their state with a mutex and return copies.
 */
#include "sources/devices.h"

#include <utility>

#include "sources/figures.h"
#include "sources/memory.h"

namespace kestu::sources {
namespace {

// A figure the source gave overwrites the one before; one it did not give leaves it.
template <typename T, typename U>
void take(std::optional<T>& into, const std::optional<U>& value) {
  if (value) into.emplace(*value);
}

// Finds or creates the row and sets its id on creation, so key and field agree. An existing row is
// left as it is, which lets sources be merged one after another.
Device& deviceOf(std::map<int64_t, Device>& merged, int64_t id) {
  auto [it, added] = merged.try_emplace(id);
  if (added) it->second.id = id;
  return it->second;
}

DeviceIdentity identityOf(const gpu::SMIAllOutput& a) {
  DeviceIdentity i;
  i.series = a.CardSeries;
  i.vendor = a.CardVendor;
  i.busId = a.PCIBus;
  i.serialNumber = a.SerialNumber;
  i.deviceId = a.DeviceId;
  i.vbiosVersion = a.VBIOSVersion;
  i.memoryVendor = a.HCUMemVendor;
  i.firmware = {a.MECFWVersion, a.MEC2FWVersion, a.RLCFWVersion,
                a.SDMAVersion,  a.SDMA2Version,  a.SMCVersion};
  return i;
}

// An absent clock gives an empty record. "1100Mhz" becomes 1100e6 hertz; a text such as "fast"
// leaves the hertz unknown.
DeviceClock clockOf(const std::optional<gpu::ClockInfo>& c) {
  if (!c) return {};
  return {c->Level, ParseFrequency(c->Freq)};
}

PcieLink linkOf(const std::optional<gpu::PcieClockInfo>& c) {
  if (!c) return {};
  return {c->Level, ParseLinkWidth(c->Times), ParseTransferRate(c->BandWidth),
          ParseFrequency(c->Freq)};
}

void mergeFullReport(std::map<int64_t, Device>& merged,
                     const std::map<int64_t, gpu::SMIAllOutput>& all) {
  for (const auto& [id, a] : all) {
    Device& d = deviceOf(merged, id);
    d.identity = identityOf(a);
    take(d.performanceLevel, a.PerLevel);
    d.sensors = {a.TempEdge, a.TempJunction, a.TempMem, a.TempCores};
    take(d.powerCap, a.MaxPwr);
    take(d.powerAverage, a.AvgPwr);
    take(d.voltageMillivolts, a.Voltage);
    take(d.memoryUsedPercent, a.HCUMemUsage);
    take(d.utilization, a.HCUUsage);
    d.sclk = clockOf(a.SClock);
    d.mclk = clockOf(a.MClock);
    d.fclk = clockOf(a.FClock);
    d.socclk = clockOf(a.SOCClock);
    d.pcie = linkOf(a.PCIEClock);
    take(d.pcieReplays, a.PCIERelayCount);
  }
}

void mergeMemory(std::map<int64_t, Device>& merged,
                 const std::map<int64_t, gpu::DCUMemInfo>& memory) {
  for (const auto& [id, m] : memory) {
    Device& d = deviceOf(merged, id);
    d.memoryTotalBytes = m.Total ? BytesOf(*m.Total) : std::nullopt;
    d.memoryUsedBytes = m.Used ? BytesOf(*m.Used) : std::nullopt;
  }
}

// The status table is read on every refresh, the full report at most once a minute: the
// table's figure is the fresher one wherever it gives it. The cap is the exception, as the
// table's column is missing or a copy on most releases.
void mergeStatus(std::map<int64_t, Device>& merged,
                 const std::map<int64_t, gpu::DCURunningInfo>& status) {
  for (const auto& [id, s] : status) {
    Device& d = deviceOf(merged, id);
    take(d.temperature, s.Temp);
    take(d.powerAverage, s.AvgPower);
    take(d.performanceLevel, s.PerformanceLevel);
    take(d.memoryUsedPercent, s.MemPerc);
    take(d.utilization, s.HCUPerc);
    take(d.powerMode, s.Mode);
    take(d.fanPercent, s.Fan);
    // Relies on the full report being merged first: its cap of 300 stands against the table's 400,
    // and without it 400 is taken.
    if (!d.powerCap) take(d.powerCap, s.PwrCap);
  }
}

}  // namespace

// A failed run still counts as a run and replaces an earlier success; a source that was not run
// leaves the old result standing.
void KeepDeviceReadings(DeviceReadings& into, const DeviceReadings& from) {
  if (from.all) into.all = from.all;
  if (from.ecc) into.ecc = from.ecc;
  if (from.meminfo) into.meminfo = from.meminfo;
  if (from.status) into.status = from.status;
}

std::map<int64_t, Device> MergeDevices(const DeviceReadings& r,
                                       const std::map<int64_t, DeviceIdentity>& identity) {
  std::map<int64_t, Device> merged;
  if (const auto* all = Succeeded(r.all)) {
    mergeFullReport(merged, *all);
  } else if (r.all) {
    // Makes a row for each known identity even if no other source names the device. A report that
    // was not run skips this.
    for (const auto& [id, i] : identity) deviceOf(merged, id).identity = i;
  }
  if (const auto* ecc = Succeeded(r.ecc)) {
    for (const auto& [id, on] : *ecc) deviceOf(merged, id).ecc = on;
  }
  if (const auto* memory = Succeeded(r.meminfo)) mergeMemory(merged, *memory);
  if (const auto* status = Succeeded(r.status)) mergeStatus(merged, *status);
  return merged;
}

std::map<int64_t, Device> DeviceIdentities::Merge(const DeviceReadings& r) {
  std::lock_guard lock(mu_);
  if (const auto* all = Succeeded(r.all)) {
    // Cleared first, so a device missing from the newest successful report loses its identity too.
    kept_.clear();
    for (const auto& [id, a] : *all) kept_[id] = identityOf(a);
  }
  return MergeDevices(r, kept_);
}

std::map<int64_t, Device> DeviceTable::Update(const DeviceReadings& r) {
  std::lock_guard lock(mu_);
  KeepDeviceReadings(last_, r);
  auto merged = identities_.Merge(last_);
  // Adds a bare row, id only, for a device seen before but absent now; rows already merged are
  // untouched.
  for (const auto& [id, d] : devices_) deviceOf(merged, id);
  devices_ = merged;
  return merged;
}

std::map<int64_t, Device> DeviceTable::Devices() const {
  std::lock_guard lock(mu_);
  return devices_;
}

}  // namespace kestu::sources
