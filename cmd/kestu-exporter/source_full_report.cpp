// The full report: each device's identity, sensor temperatures, power cap and clocks. It is
// the slowest run of the tool, so it is refreshed in the background.

#include <charconv>

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/family.h"
#include "cmd/kestu-exporter/tool_source.h"

namespace kestu::exporter {

// Splits a number from its unit and gives hertz: "1200Mhz" is lowered to "1200mhz", loses its
// suffix and becomes 1200 * 1e6 = 1.2e9. Text without a known unit gives nothing.
std::optional<double> ParseFrequency(std::string_view text) {
  // Plain "hz" must stay last, since the other units end in it too: tried first, it would leave
  // "1200m", which is no number.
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
    // The whole remainder must be a number, so "12x mhz" is refused. Writing the test as !(n >= 0)
    // also refuses NaN. The upper limit applies before scaling: "1000000hz" passes and "1000001hz"
    // does not.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size() || !(n >= 0) || n > 1e6)
      return std::nullopt;
    return n * scale;
  }
  return std::nullopt;
}

// A missing reading leaves out its series, while a missing identity field becomes an empty label,
// so the info series has the same label names for every device.
Families FullReportFamilies(const std::map<int64_t, gpu::SMIAllOutput>& all) {
  Family info("kestu_dcu_info",
              "Identity of a DCU, always 1; from the full device report, read at most once a "
              "minute.");
  Family sensor("kestu_dcu_sensor_temperature_celsius",
                "Temperature of one sensor of the DCU in degrees Celsius; from the full device "
                "report, read at most once a minute.");
  Family cap(kPowerCapFamily, kPowerCapHelp);
  Family clock("kestu_dcu_clock_hertz",
               "Current frequency of one clock of the DCU in hertz; from the full device report, "
               "read at most once a minute.");
  for (const auto& [id, a] : all) {
    std::string dcu = DcuLabel(id);
    info.Add({{"dcu", dcu},
              {"bus_id", a.PCIBus.value_or("")},
              {"card_series", a.CardSeries.value_or("")},
              {"card_vendor", a.CardVendor.value_or("")},
              {"serial_number", a.SerialNumber.value_or("")},
              {"vbios_version", a.VBIOSVersion.value_or("")}},
             1);
    for (const auto& [name, value] : {std::pair{"edge", a.TempEdge},
                                      {"junction", a.TempJunction},
                                      {"mem", a.TempMem},
                                      {"core", a.TempCores}})
      if (value) sensor.Add({{"dcu", dcu}, {"sensor", name}}, Figure(*value));
    if (a.MaxPwr) cap.Add({{"dcu", dcu}}, Figure(*a.MaxPwr));
    // Pointers into the report spare a copy of each clock; they stay valid because the map is not
    // changed here.
    for (const auto& [name, clk] : {std::pair{"sclk", &a.SClock},
                                    {"mclk", &a.MClock},
                                    {"fclk", &a.FClock},
                                    {"socclk", &a.SOCClock}}) {
      if (!*clk) continue;
      // Unreadable text drops this one clock and leaves the device's others in place.
      if (auto hz = ParseFrequency((*clk)->Freq)) clock.Add({{"dcu", dcu}, {"clock", name}}, *hz);
    }
  }
  Families out;
  info.MoveInto(out);
  sensor.MoveInto(out);
  cap.MoveInto(out);
  clock.MoveInto(out);
  return out;
}

std::unique_ptr<Source> NewFullReportSource(std::chrono::milliseconds every) {
  return std::make_unique<ToolSource<std::map<int64_t, gpu::SMIAllOutput>>>(
      kSourceAll, Schedule{every}, [](const gpu::RunOptions& o) { return gpu::GetSMIAllOutput(o); },
      FullReportFamilies);
}

}  // namespace kestu::exporter
