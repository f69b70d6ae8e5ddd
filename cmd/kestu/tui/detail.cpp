/*
 * Turns backend snapshots into a framed text page about one device. Update keeps the newest
 * devices and processes and adds a sample to each listed device's history, page open or not. Open
 * replays that history into four charts, and later updates feed them one sample at a time. View
 * then stacks the figures, charts and processes between border lines. The helpers it calls
 * dereference open_ unchecked, so they may run only while a page is open.
 */
#include "cmd/kestu/tui/detail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cmd/kestu/tui/theme.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/text/repeat.h"
#include "lib/text/split.h"

namespace kestu::tui {
namespace {

// Stands in for a figure that is missing, without its unit, since the unit is part of the format
// that is then skipped.
constexpr const char* kNA = "N/A";
// Ten minutes of samples, one a second: more than the widest chart shows.
constexpr size_t kHistory = 600;
constexpr int64_t kChartHeight = 4;
constexpr int64_t kLabelWidth = 11;

// The buffer holds 127 characters and the terminator, and snprintf cuts anything longer. The
// arguments pass through C varargs, so each must match its format by hand.
template <class... Args>
std::string Sprintf(const char* format, Args... args) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// An empty string counts as missing, so no label is left with a blank after it.
std::string text(const std::optional<std::string>& s) { return s && !s->empty() ? *s : kNA; }

// The cast to double lets one kind of format, such as "%.1f", serve float, double and integer
// figures alike.
template <typename T>
std::string with(const std::optional<T>& v, const char* format) {
  return v ? Sprintf(format, static_cast<double>(*v)) : kNA;
}

// Level and frequency are independent: 1.2e9 hertz at level 4 gives "1200MHz (level 4)", and a
// level alone gives "N/A (level 4)".
std::string clockText(const sources::DeviceClock& c) {
  std::string out = c.hertz ? Sprintf("%.0fMHz", *c.hertz / 1e6) : kNA;
  if (c.level) out += " (level " + std::to_string(*c.level) + ")";
  return out;
}

// Width and speed always appear, known or not, while level and frequency appear in brackets only
// when known. Width 16, 16e9 transfers, level 1 and 6.19e8 hertz give "x16 16.0GT/s (level 1,
// 619MHz)".
std::string pcieText(const sources::PcieLink& p) {
  std::string out = p.width ? "x" + std::to_string(*p.width) : "width N/A";
  out += " " + (p.transfersPerSecond ? Sprintf("%.1fGT/s", *p.transfersPerSecond / 1e9)
                                     : std::string("speed N/A"));
  std::vector<std::string> more;
  if (p.level) more.push_back("level " + std::to_string(*p.level));
  if (p.hertz) more.push_back(Sprintf("%.0fMHz", *p.hertz / 1e6));
  if (!more.empty()) {
    out += " (" + more[0];
    for (size_t i = 1; i < more.size(); ++i) out += ", " + more[i];
    out += ")";
  }
  return out;
}

// Shows only the share the record carries. The share worked out from the amounts, in
// memoryPercent, goes to the chart and its title.
std::string memoryText(const sources::Device& d) {
  std::string out;
  out += d.memoryUsedBytes ? std::to_string(sources::MiBOf(*d.memoryUsedBytes)) + "MiB" : kNA;
  out += " of ";
  out += d.memoryTotalBytes ? std::to_string(sources::MiBOf(*d.memoryTotalBytes)) + "MiB" : kNA;
  out += " (" + with(d.memoryUsedPercent, "%.1f%%") + ")";
  return out;
}

std::string line(std::string_view label, const std::string& figures) {
  return FormatStr(label, kLabelWidth, style::Left) + " " + figures;
}

// The tool's share, as the device table shows it; else the share of the amounts.
std::optional<double> memoryPercent(const sources::Device& d) {
  if (d.memoryUsedPercent) return *d.memoryUsedPercent;
  // A total of zero gives no share, which avoids a division by zero.
  if (d.memoryUsedBytes && d.memoryTotalBytes && *d.memoryTotalBytes > 0)
    return 100.0 * static_cast<double>(*d.memoryUsedBytes) /
           static_cast<double>(*d.memoryTotalBytes);
  return std::nullopt;
}

// NaN and infinity become missing, so they add no chart point and the title reads N/A.
std::optional<float> known(const std::optional<float>& v) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The values fill DeviceSample by position. Temperature and power have the same type, so swapping
// them here or in the struct would still compile.
DeviceSample sampleOf(const sources::Device& d, Clock::time_point t) {
  return {t, known(d.utilization), memoryPercent(d), known(d.temperature), known(d.powerAverage)};
}

// The framed row of `content`, cut or padded to the page's inner width.
std::string framed(const std::string& content, int64_t width) {
  // One column on each side goes to the border, hence the width less 2; the same holds in rule.
  const style::Border& b = myBorder();
  return b.left + FormatStr(content, width - 2, style::Left) + b.right;
}

std::string rule(int64_t width) {
  const style::Border& b = myBorder();
  return b.middle_left + text::Repeat("─", width - 2) + b.middle_right;
}

// The chart's rows with `title` over the first.
std::vector<std::string> titled(const std::string& title, const MyTimeChart& chart) {
  std::vector<std::string> rows;
  text::ForEachPiece(chart.View(), '\n', [&](std::string_view row) { rows.emplace_back(row); });
  // A newline at the end of the chart's text leaves an empty last piece, which would otherwise
  // count as a row.
  if (!rows.empty() && rows.back().empty()) rows.pop_back();
  if (!rows.empty()) rows.front() = StackLine(title, rows.front(), 0);
  return rows;
}

}  // namespace

// The number of lines is the same whatever is known, because missing figures turn into N/A rather
// than being left out. The second clock line has an empty label, which is still padded to the
// label width so that its figures line up with those above.
std::vector<std::string> DeviceFigureLines(const backend::DCUInfo& device) {
  const sources::Device& d = device.Record();
  const sources::DeviceIdentity& id = d.identity;
  const sources::Firmware& fw = id.firmware;
  return {
      line("Card", text(id.series) + ", vendor " + text(id.vendor)),
      line("Bus id", text(id.busId) + "   serial " + text(id.serialNumber) + "   device id " +
                         text(id.deviceId) + "   VBIOS " + text(id.vbiosVersion)),
      line("Memory", memoryText(d) + ", vendor " + text(id.memoryVendor)),
      line("Use", with(d.utilization, "%.1f%%") + "   performance level " +
                      text(d.performanceLevel) + "   power mode " + text(d.powerMode)),
      line("Sensors", "edge " + with(d.sensors.edge, "%.1fC") + "   junction " +
                          with(d.sensors.junction, "%.1fC") + "   memory " +
                          with(d.sensors.memory, "%.1fC") + "   core " +
                          with(d.sensors.core, "%.1fC")),
      line("Power", with(d.powerAverage, "%.1fW") + " of " + with(d.powerCap, "%.1fW") +
                        " cap   voltage " + with(d.voltageMillivolts, "%.0fmV") + "   fan " +
                        with(d.fanPercent, "%.0f%%")),
      // Two clocks a line, so that four fit a terminal of 94 columns.
      line("Clocks", "sclk " + clockText(d.sclk) + "   mclk " + clockText(d.mclk)),
      line("", "fclk " + clockText(d.fclk) + "   socclk " + clockText(d.socclk)),
      line("PCIe", pcieText(d.pcie) + "   replays " +
                       (d.pcieReplays ? std::to_string(*d.pcieReplays) : std::string(kNA))),
      line("ECC", d.ecc ? (*d.ecc ? "on" : "off") : kNA),
      line("Firmware", "MEC " + text(fw.mec) + "   MEC2 " + text(fw.mec2) + "   RLC " +
                           text(fw.rlc) + "   SDMA " + text(fw.sdma) + "   SDMA2 " +
                           text(fw.sdma2) + "   SMC " + text(fw.smc)),
  };
}

ModelDeviceDetail::ModelDeviceDetail(int64_t width) : width_(width) {}

// Devices and processes are replaced whole, so a device missing from this snapshot loses its
// figures at once, while its history stays and still feeds its charts when they are rebuilt.
void ModelDeviceDetail::Update(const ModelMsg& snapshot) {
  devices_ = snapshot.DCUInfo;
  processes_ = snapshot.DCUPidInfo;
  for (const auto& [id, device] : devices_) {
    auto& h = history_[id];
    // The sample goes in first and the oldest goes out after, so sample 601 pushes out the first.
    h.push_back(sampleOf(device.Record(), snapshot.t));
    while (h.size() > kHistory) h.pop_front();
    // With no page open, open_ equals no id and the samples only gather in the history.
    if (open_ == id) feed(h.back(), snapshot.t);
  }
}

// open_ must be set first, since buildCharts reads it to find the device. Opening another device
// needs no Close, as the charts are simply replaced.
void ModelDeviceDetail::Open(int64_t id, Clock::time_point now) {
  open_ = id;
  buildCharts(now);
}

void ModelDeviceDetail::Close() {
  open_.reset();
  charts_ = {};
}

// A chart gets its width when it is made, so a new width means new charts filled again from the
// history. While no page is open only the width is kept, for the next Open.
void ModelDeviceDetail::Resize(int64_t width, Clock::time_point now) {
  if (width == width_) return;
  width_ = width;
  if (open_) buildCharts(now);
}

// The profile is remembered because charts are made anew on each Open or change of width. While
// the page is closed the pointers are null and are skipped.
void ModelDeviceDetail::SetColorProfile(style::Profile profile) {
  profile_ = profile;
  for (auto* c : {charts_.utilization.get(), charts_.memory.get(), charts_.temperature.get(),
                  charts_.power.get()})
    if (c) c->SetColorProfile(profile);
}

void ModelDeviceDetail::buildCharts(Clock::time_point now) {
  // Two charts side by side in each row, a rule between them.
  const int64_t w = std::max<int64_t>((width_ - 3) / 2, 0);
  // The 3 columns are the two borders and the rule between. The right chart takes the odd column:
  // a width of 94 gives 45 and 46, a width of 120 gives 58 and 59.
  const int64_t right = std::max<int64_t>(width_ - 3 - w, 0);
  // The power scale reaches at least 300: a cap of 200 leaves it there, a cap of 500 raises it to
  // 500. A device not in the last snapshot also gets 300.
  double cap = 300;
  if (auto d = devices_.find(*open_); d != devices_.end() && d->second.PwrCap())
    cap = std::max(cap, static_cast<double>(*d->second.PwrCap()));
  // A new chart starts as a flat line over its window up to the moment it is made: made just
  // before the first sample kept, the samples then follow that line instead of mixing with it.
  const auto& h = history_[*open_];
  // The lookup above adds an empty history for a device never sampled, so front() may be read only
  // after the check.
  const Clock::time_point made = h.empty() ? now : h.front().t - std::chrono::seconds(1);
  charts_.utilization =
      NewTimeChart(w, kChartHeight, 0, 100, {{"default", theme::kDCUChart}}, made);
  charts_.memory =
      NewTimeChart(right, kChartHeight, 0, 100, {{"default", theme::kDCUMemChart}}, made);
  charts_.temperature =
      NewTimeChart(w, kChartHeight, 0, 120, {{"default", theme::kCPUChart}}, made);
  charts_.power = NewTimeChart(right, kChartHeight, 0, cap, {{"default", theme::kMemChart}}, made);
  // Has to follow the creation of all four charts, which know nothing of the profile set earlier.
  if (profile_) SetColorProfile(*profile_);
  // The key "default" must match the series name given to the charts above. A missing figure is
  // skipped for its own chart only.
  TimePoints util, mem, temp, power;
  for (const auto& s : h) {
    if (s.utilization) util["default"].push_back({s.t, *s.utilization});
    if (s.memoryPercent) mem["default"].push_back({s.t, *s.memoryPercent});
    if (s.temperature) temp["default"].push_back({s.t, *s.temperature});
    if (s.power) power["default"].push_back({s.t, *s.power});
  }
  charts_.utilization->PutPoint(util, now);
  charts_.memory->PutPoint(mem, now);
  charts_.temperature->PutPoint(temp, now);
  charts_.power->PutPoint(power, now);
}

void ModelDeviceDetail::feed(const DeviceSample& s, Clock::time_point now) {
  // The four charts are made and dropped together, so one pointer answers for all.
  if (!charts_.utilization) return;
  auto put = [&](MyTimeChart& chart, auto v) {
    TimePoints points;
    // A missing figure leaves the set empty, yet PutPoint is still called with the current time.
    if (v) points["default"] = {{s.t, *v}};
    chart.PutPoint(points, now);
  };
  put(*charts_.utilization, s.utilization);
  put(*charts_.memory, s.memoryPercent);
  put(*charts_.temperature, s.temperature);
  put(*charts_.power, s.power);
}

// An open page outlives its device: when the last snapshot lacks it, one notice takes the place of
// the figures.
std::vector<std::string> ModelDeviceDetail::figureLines() const {
  const auto d = devices_.find(*open_);
  if (d == devices_.end()) return {" This device is not in the last reading."};
  std::vector<std::string> lines;
  for (auto& l : DeviceFigureLines(d->second)) lines.push_back(" " + l);
  return lines;
}

std::vector<std::string> ModelDeviceDetail::chartLines() const {
  std::vector<std::string> out;
  if (!charts_.utilization) return out;
  // A named object, so that the reference below can bind to either choice without a copy or a
  // dangling temporary.
  const DeviceSample none{};
  const auto h = history_.find(*open_);
  const DeviceSample& last = h != history_.end() && !h->second.empty() ? h->second.back() : none;
  const style::Border& b = myBorder();
  auto pair = [&](const std::string& lt, const MyTimeChart& l, const std::string& rt,
                  const MyTimeChart& r) {
    const auto left = titled(lt, l);
    const auto right = titled(rt, r);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
      // If one chart has fewer rows, blanks of its width keep the borders in line.
      const std::string a = i < left.size() ? left[i] : text::Spaces(l.width);
      const std::string c = i < right.size() ? right[i] : text::Spaces(r.width);
      out.push_back(b.left + a + b.left + c + b.right);
    }
  };
  pair(" Utilisation " + with(last.utilization, "%.1f%%"), *charts_.utilization,
       " Memory " + with(last.memoryPercent, "%.1f%%"), *charts_.memory);
  out.push_back(rule(width_));
  pair(" Temperature " + with(last.temperature, "%.1fC"), *charts_.temperature,
       " Power " + with(last.power, "%.1fW"), *charts_.power);
  return out;
}

std::vector<std::string> ModelDeviceDetail::processLines() const {
  const auto p = processes_.find(*open_);
  const size_t count = p == processes_.end() ? 0 : p->second.size();
  std::vector<std::string> out = {" Processes: " + std::to_string(count),
                                  "    PID      USER  DCU-MEM SDMA  %CPU  %MEM      TIME  Command"};
  if (count == 0) {
    out.emplace_back("  No running processes found");
    return out;
  }
  for (const auto& r : p->second) {
    // The widths 6, 9, 8, 4, 5, 5 and 9 line up with the heading above, so change both together.
    // The command comes last and unpadded, since framed cuts or pads the whole row.
    std::string row = " " + FormatStr(std::to_string(r.Pid()), 6, style::Right) + " ";
    row += FormatStr(r.User(), 9, style::Right) + " ";
    row += FormatStr(r.DCUMem(), 8, style::Right) + " ";
    row += FormatStr(r.SDMA() ? std::to_string(*r.SDMA()) : kNA, 4, style::Right) + " ";
    row += FormatStr(with(r.CPU(), "%.1f"), 5, style::Right) + " ";
    row += FormatStr(with(r.Mem(), "%.1f"), 5, style::Right) + " ";
    row += FormatStr(r.Time(), 9, style::Right) + "  " + r.Cmd();
    out.push_back(row);
  }
  return out;
}

std::string ModelDeviceDetail::View(int rows) const {
  if (!open_) return "";
  const style::Border& b = myBorder();
  std::string name;
  if (auto d = devices_.find(*open_); d != devices_.end() && d->second.Name())
    name = " · " + *d->second.Name();
  const std::string title = "═ DCU " + std::to_string(*open_) + name + " ";
  const std::string hint = " Esc returns ═";
  std::string top = b.top_left + title;
  // Width counts columns, not bytes, as "═" takes several bytes. At 94 columns, the title "═ DCU 2
  // " takes 8 and the hint 14, so the fill is 94 - 2 - 8 - 14 = 70.
  top += text::Repeat("═", width_ - 2 - style::Width(title) - style::Width(hint)) + hint;
  top += b.top_right;

  // A long device name can make title and hint wider than the page, hence the cut.
  std::vector<std::string> lines = {style::Truncate(top, static_cast<int>(width_))};
  for (const auto& l : figureLines()) lines.push_back(framed(l, width_));
  lines.push_back(rule(width_));
  // These lines already carry their borders, so they must not go through framed.
  for (const auto& l : chartLines()) lines.push_back(l);
  lines.push_back(rule(width_));
  const auto procs = processLines();
  // The processes take what the figures and charts leave; the closing rule always shows.
  const size_t room = rows > 0 ? static_cast<size_t>(std::max<int64_t>(rows - 1, 0)) : SIZE_MAX;
  // With 24 rows the room is 23, one being held back for the closing rule; with 0 rows there is no
  // limit.
  for (const auto& l : procs) {
    if (lines.size() >= room) break;
    lines.push_back(framed(l, width_));
  }
  // On a short terminal the charts and then the figures lose lines from the bottom up; with 1 row
  // only the closing rule is left.
  if (lines.size() > room) lines.resize(room);
  lines.push_back(b.bottom_left + text::Repeat(b.bottom, width_ - 2) + b.bottom_right);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  return out;
}

}  // namespace kestu::tui
