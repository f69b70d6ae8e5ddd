// The device families, from the merged record of each device. A figure of the full report or
// the ECC report is read at most once a minute; the others at every collection.

#include <array>
#include <charconv>
#include <cmath>

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/family.h"

namespace kestu::exporter {
namespace {

// A number in its shortest decimal text: 16 for 16.0, 2.5 for 2.5.
std::string shortest(double value) {
  // The shortest form of a double needs at most 24 characters, so 32 are enough. to_chars writes
  // no terminating null, which is why the string is built from the range that ends at `end`.
  std::array<char, 32> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return ec == std::errc{} ? std::string(buf.data(), end) : std::string();
}

// The link as the tool names it: "x16" and "16GT/s" (per lane), each empty where unknown.
void addLink(Family& info, Family& width, const std::string& dcu, const sources::PcieLink& l) {
  // An unknown width gives no sample rather than a 0, which would read as a link without lanes.
  if (l.width) width.Add({{"dcu", dcu}}, static_cast<double>(*l.width));
  // One known half is enough for the info series. With neither known there is nothing to tell, and
  // the series is left out.
  if (!l.width && !l.transfersPerSecond) return;
  const std::string lanes = l.width ? "x" + std::to_string(*l.width) : "";
  // The rate comes in transfers per second: 2.5e9 / 1e9 is 2.5 and gives "2.5GT/s". An infinite or
  // NaN rate counts as unknown, since to_chars would otherwise put "inf" or "nan" into the label.
  const std::string speed = l.transfersPerSecond && std::isfinite(*l.transfersPerSecond)
                                ? shortest(*l.transfersPerSecond / 1e9) + "GT/s"
                                : "";
  info.Add({{"dcu", dcu}, {"width", lanes}, {"speed", speed}}, 1);
}

// Gives one series per firmware with the version as a label, because a sample's value can only be
// a number. An absent or empty version gives no series.
void addFirmware(Family& firmware, const std::string& dcu, const sources::Firmware& f) {
  // Only the first entry spells out std::pair: it fixes the element type that the braced entries
  // after it convert to. The pairs hold pointers into `f`, so no version is copied, and
  // `**version` goes through the pointer and then the optional.
  for (const auto& [name, version] : {std::pair{"mec", &f.mec},
                                      {"mec2", &f.mec2},
                                      {"rlc", &f.rlc},
                                      {"sdma", &f.sdma},
                                      {"sdma2", &f.sdma2},
                                      {"smc", &f.smc}})
    if (*version && !(*version)->empty())
      firmware.Add({{"dcu", dcu}, {"firmware", name}, {"version", **version}}, 1);
}

void addIdentity(Family& info, const std::string& dcu, const sources::DeviceIdentity& i) {
  // A record with nothing filled in gets no series, instead of one whose labels are all blank
  // except `dcu`.
  if (i == sources::DeviceIdentity{}) return;
  // Fields that are missing become empty labels, which Prometheus treats like absent ones, so a
  // partly known device still has its series.
  info.Add({{"dcu", dcu},
            {"bus_id", i.busId.value_or("")},
            {"card_series", i.series.value_or("")},
            {"card_vendor", i.vendor.value_or("")},
            {"serial_number", i.serialNumber.value_or("")},
            {"vbios_version", i.vbiosVersion.value_or("")},
            {"memory_vendor", i.memoryVendor.value_or("")}},
           1);
}

}  // namespace

// Walks the devices once and hands each figure to the family of its metric, then moves the
// families out in a fixed order. The map is sorted by id, so the samples within a family are added
// in id order.
Families DeviceFamilies(const std::map<int64_t, sources::Device>& devices) {
  // The families are declared outside the loop because the text format wants the samples of one
  // metric together, while the loop goes device by device.
  Family info("kestu_dcu_info",
              "Identity of a DCU, always 1; from the full device report, read at most once a "
              "minute.");
  Family sensor("kestu_dcu_sensor_temperature_celsius",
                "Temperature of one sensor of the DCU in degrees Celsius; from the full device "
                "report, read at most once a minute.");
  Family cap("kestu_dcu_power_cap_watts",
             "Package power cap of the DCU in watts; from the full device report, read at most "
             "once a minute, or the status table where the report gives none.");
  Family clock("kestu_dcu_clock_hertz",
               "Current frequency of one clock of the DCU in hertz; from the full device report, "
               "read at most once a minute.");
  Family util("kestu_dcu_utilization_ratio", "Share of time the DCU was busy, from 0 to 1.");
  Family temp("kestu_dcu_temperature_celsius", "Temperature of the DCU in degrees Celsius.");
  Family power("kestu_dcu_power_watts", "Average package power of the DCU in watts.");
  Family level("kestu_dcu_performance_level",
               "Performance level of the DCU: 1 for the current level.");
  Family mode("kestu_dcu_power_mode", "Power mode of the DCU: 1 for the current mode.");
  Family used("kestu_dcu_memory_used_bytes", "Device memory in use, in bytes.");
  Family total("kestu_dcu_memory_total_bytes", "Device memory of the DCU, in bytes.");
  Family ecc("kestu_dcu_ecc_enabled",
             "Whether ECC is on for the DCU (1) or off (0); from the ECC report, read at most "
             "once a minute.");
  Family voltage("kestu_dcu_voltage_volts",
                 "Voltage of the DCU in volts; from the full device report, read at most once a "
                 "minute.");
  // The explicit type matters to Expose: it prints "counter" in the TYPE line and reads the sample
  // from the counter field.
  Family replays("kestu_dcu_pcie_replays_total",
                 "PCIe replays of the DCU's link as the device counts them; from the full device "
                 "report, read at most once a minute.",
                 prometheus::MetricType::Counter);
  Family link("kestu_dcu_pcie_link_info",
              "The DCU's PCIe link, always 1: its width in lanes and its rate per lane; from the "
              "full device report, read at most once a minute.");
  Family width("kestu_dcu_pcie_link_width",
               "Lanes of the DCU's PCIe link; from the full device report, read at most once a "
               "minute.");
  Family firmware("kestu_dcu_firmware_info",
                  "Version of one firmware of the DCU, always 1; from the full device report, "
                  "read at most once a minute.");
  Family fan("kestu_dcu_fan_ratio",
             "Fan speed of the DCU as a share of its top speed, from 0 to 1; from the status "
             "table of releases that print it.");
  for (const auto& [id, d] : devices) {
    // The same label text goes into every family, so queries can join the series of one device on
    // `dcu`.
    const std::string dcu = DcuLabel(id);
    addIdentity(info, dcu, d.identity);
    for (const auto& [name, value] : {std::pair{"edge", d.sensors.edge},
                                      {"junction", d.sensors.junction},
                                      {"mem", d.sensors.memory},
                                      {"core", d.sensors.core}})
      if (value) sensor.Add({{"dcu", dcu}, {"sensor", name}}, Figure(*value));
    if (d.powerCap) cap.Add({{"dcu", dcu}}, Figure(*d.powerCap));
    // Pointers again avoid copying the clock records. They are never null; it is the frequency
    // inside that may be missing.
    for (const auto& [name, c] :
         {std::pair{"sclk", &d.sclk}, {"mclk", &d.mclk}, {"fclk", &d.fclk}, {"socclk", &d.socclk}})
      if (c->hertz) clock.Add({{"dcu", dcu}, {"clock", name}}, *c->hertz);
    // The record holds a percentage and the metric a ratio: 45 becomes 0.45.
    if (d.utilization) util.Add({{"dcu", dcu}}, Figure(*d.utilization) / 100);
    if (d.temperature) temp.Add({{"dcu", dcu}}, Figure(*d.temperature));
    if (d.powerAverage) power.Add({{"dcu", dcu}}, Figure(*d.powerAverage));
    // The level is in the label, and the families are built anew on each call. After a change the
    // old level's series is therefore gone rather than set to 0; the power mode below works the
    // same way.
    if (d.performanceLevel && !d.performanceLevel->empty())
      level.Add({{"dcu", dcu}, {"level", *d.performanceLevel}}, 1);
    if (d.powerMode && !d.powerMode->empty()) mode.Add({{"dcu", dcu}, {"mode", *d.powerMode}}, 1);
    // A double holds whole numbers exactly up to 2^53, about 9 petabytes, so the byte counts lose
    // nothing in the cast.
    if (d.memoryUsedBytes) used.Add({{"dcu", dcu}}, static_cast<double>(*d.memoryUsedBytes));
    if (d.memoryTotalBytes) total.Add({{"dcu", dcu}}, static_cast<double>(*d.memoryTotalBytes));
    // The first test asks whether the state is known, the second what it is: ECC off gives 0, an
    // unknown state gives no series.
    if (d.ecc) ecc.Add({{"dcu", dcu}}, *d.ecc ? 1 : 0);
    // Millivolts to volts: 850 becomes 0.85.
    if (d.voltageMillivolts) voltage.Add({{"dcu", dcu}}, Figure(*d.voltageMillivolts) / 1000);
    if (d.pcieReplays) replays.Add({{"dcu", dcu}}, static_cast<double>(*d.pcieReplays));
    addLink(link, width, dcu, d.pcie);
    addFirmware(firmware, dcu, d.identity.firmware);
    if (d.fanPercent) fan.Add({{"dcu", dcu}}, Figure(*d.fanPercent) / 100);
  }
  Families out;
  // This list sets the order of the output. A new family has to be added here as well as declared
  // above, or its samples are dropped without an error. The list holds pointers so that the
  // families themselves are moved from, not copies.
  for (Family* f : {&info, &sensor, &cap, &clock, &util, &temp, &power, &level, &mode, &used,
                    &total, &ecc, &voltage, &replays, &link, &width, &firmware, &fan})
    f->MoveInto(out);
  return out;
}

}  // namespace kestu::exporter
