#include "cmd/kestu/tui/dcuinfo.h"

#include <re2/re2.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "cmd/kestu/tui/theme.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"
#include "lib/text/repeat.h"

namespace kestu::tui {
namespace {

constexpr int64_t kFixedColumns = 87;  // every column of a block line but the bar
constexpr int64_t kMinBarWidth = 15;
// The borders of a block line, left to right but the last, which ends the bar.
constexpr int64_t kBlockBorders[] = {0, 32, 55, 78};
// A compact line: its borders before the bars, and the columns its text and rules take.
constexpr int64_t kCompactBorders[] = {0, 41, 64};
constexpr int64_t kCompactFixedColumns = 69;  // every column but the two bars

constexpr std::string_view kNoDevices = "  No DCU found";

// A rule: `left`, the three table sections of `edge` split by `cross1..3`, `s` more edges and
// `right`.
std::string Rule(std::string_view left, std::string_view edge, std::string_view cross12,
                 std::string_view cross3, int64_t s, std::string_view right) {
  // The sections include the blanks around the cells, as in 1+4+1+8+1+15+1 = 31. With the five
  // joints a rule is 80 + s columns wide.
  return std::string(left) + text::Repeat(edge, 31) + std::string(cross12) +
         text::Repeat(edge, 22) + std::string(cross12) + text::Repeat(edge, 22) +
         std::string(cross3) + text::Repeat(edge, s) + std::string(right);
}

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
  // Longer results are cut to 127 bytes.
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// A name the pattern does not match gives an empty text and so a blank cell, unlike a missing
// name, which reads N/A.
std::string ShortName(const std::string& name) {
  re2::StringPiece match;
  if (!ReDCUName().Match(name, 0, name.size(), re2::RE2::UNANCHORED, &match, 1)) return "";
  return std::string(match);
}

std::string OnOff(bool on) { return on ? "On" : "Off"; }

// The power mode, right-aligned in its cell; a mode too long for it is a word, and keeps its
// start rather than its end ("Normal Perfo…", not "l Performance").
std::string ModeCell(const std::string& mode) {
  constexpr int64_t kWidth = 13;
  return style::Width(mode) > kWidth ? FitText(mode, kWidth)
                                     : FormatStr(mode, kWidth, style::Right);
}

// What stands in a cell for a figure the tool did not give.
constexpr const char* kUnknown = "N/A";

std::string TextOr(const std::optional<std::string>& text) { return text.value_or(kUnknown); }

std::string Celsius(const std::optional<float>& v) {
  return v ? Format("%.1fC", static_cast<double>(*v)) : kUnknown;
}

std::string Watts(const std::optional<float>& v) {
  return v ? Format("%.1fW", static_cast<double>(*v)) : kUnknown;
}

std::string Percent(const std::optional<float>& v) {
  return v ? Format("%.0f%%", static_cast<double>(*v)) : kUnknown;
}

std::string MiB(const std::optional<int64_t>& v) {
  return v ? Format("%" PRId64 "MiB", *v) : kUnknown;
}

}  // namespace

ModelDCUInfo::ModelDCUInfo(int64_t width_, int64_t height_) : width(width_), height(height_) {}

term::Cmd ModelDCUInfo::Init() {
  if (TooNarrow()) return term::Quit();
  Resize(width);
  return {};
}

progress::Model ModelDCUInfo::barOf(int64_t columns) const {
  // The bars take the colours the terminal shows, as the text does.
  progress::Model m;
  if (profile_) m.WithProfile(*profile_);
  m.WithGradient(theme::kBarEmpty, theme::kBarFull)
      .WithWidth(static_cast<int>(std::clamp<int64_t>(columns, 0, 1 << 20)));
  return m;
}

void ModelDCUInfo::Resize(int64_t width_) {
  width = width_;
  proWidth = width > kDCUInfoWholeWidth ? width - kFixedColumns : kMinBarWidth;
  pro = barOf(proWidth);
  const int64_t bars = std::max<int64_t>(width - kCompactFixedColumns, 0);
  compactUtil = barOf(bars / 2);
  compactMem = barOf(bars - bars / 2);
}

term::Cmd ModelDCUInfo::Update(const term::Msg& msg) {
  const ModelMsg* snapshot = SnapshotOf(msg);
  if (snapshot == nullptr) return {};
  info = snapshot->DCUInfo;
  received = true;
  return {};
}

std::string ModelDCUInfo::bar(const progress::Model& model,
                              const std::optional<float>& percent) const {
  if (percent) return model.ViewAs(static_cast<double>(*percent) / 100);
  // An empty bar, and N/A where its percentage stands.
  std::string empty = model.ViewAs(0);
  constexpr std::string_view kZero = "   0%";
  if (empty.ends_with(kZero)) empty.replace(empty.size() - kZero.size(), kZero.size(), "  N/A");
  return empty;
}

std::string ModelDCUInfo::firstLine(const backend::DCUInfo& d) const {
  const std::string border = myBorder().left;
  const std::string name = d.Name() ? ShortName(*d.Name()) : kUnknown;
  const std::string ecc = d.Ecc() ? OnOff(*d.Ecc()) : kUnknown;
  return idCell(d) + " " + FormatStr(name, 8, style::Left) + " " +
         FormatStr(TextOr(d.PerformanceLevel()), 15, style::Right) + " " + border + " " +
         FormatStr(TextOr(d.BusId()), 13, style::Left) + " " + FormatStr("Off", 6, style::Right) +
         " " + border + " " + FormatStr(OnOff(d.Mig()), 16, style::Left) + " " +
         FormatStr(ecc, 3, style::Right) + " " + border + " DCU: " + bar(pro, d.DCUUTil()) + " " +
         border;
}

std::string ModelDCUInfo::secondLine(const backend::DCUInfo& d) const {
  const std::string border = myBorder().left;
  const std::string power = Watts(d.PwrAvg()) + " / " + Watts(d.PwrCap());
  const std::string memory = MiB(d.MemUsed()) + " / " + MiB(d.MemTotal());
  const std::string util =
      d.DCUUTil() ? Format("%.1f%%", static_cast<double>(*d.DCUUTil())) : std::string(kUnknown);
  return border + " " + FormatStr(Percent(d.Fan()), 4, style::Left) + " " +
         FormatStr(Celsius(d.Temp()), 6, style::Left) + " " + FormatStr(power, 17, style::Right) +
         " " + border + " " + FormatStr(memory, 20, style::Right) + " " + border + " " +
         FormatStr(util, 6, style::Left) + " " + ModeCell(TextOr(d.PwrMode())) + " " + border +
         " Mem: " + bar(pro, d.MemUsedPerent()) + " " + border;
}

std::string ModelDCUInfo::idCell(const backend::DCUInfo& d) const {
  const std::string id = FormatStr(std::to_string(d.Id()), 4, style::Left);
  if (highlighted_ != d.Id()) return myBorder().left + " " + id;
  const style::Profile profile = profile_.value_or(style::DefaultProfile());
  style::Style reversed = style::Style().Reverse();
  reversed.SetProfile(profile);
  return myBorder().left + (profile == style::Profile::None ? ">" : " ") + reversed.Render(id);
}

std::optional<int64_t> ModelDCUInfo::StepDevice(int step) const {
  if (info.empty()) return std::nullopt;
  std::vector<int64_t> ids;
  ids.reserve(info.size());
  for (const auto& [id, d] : info) ids.push_back(id);
  const auto at = highlighted_ ? std::ranges::find(ids, *highlighted_) : ids.end();
  if (at == ids.end()) return ids.front();
  const auto index = std::clamp<std::ptrdiff_t>(at - ids.begin() + step, 0,
                                                static_cast<std::ptrdiff_t>(ids.size()) - 1);
  return ids[static_cast<size_t>(index)];
}

std::string ModelDCUInfo::deviceBlock(const backend::DCUInfo& d) const {
  return firstLine(d) + "\n" + secondLine(d);
}

// Id, name, temperature, power, memory and both bars: the cells of the two-line block that
// say how a device is doing, in the same widths.
std::string ModelDCUInfo::compactLine(const backend::DCUInfo& d) const {
  const std::string border = myBorder().left;
  const std::string name = d.Name() ? ShortName(*d.Name()) : kUnknown;
  const std::string power = Watts(d.PwrAvg()) + " / " + Watts(d.PwrCap());
  const std::string memory = MiB(d.MemUsed()) + " / " + MiB(d.MemTotal());
  return idCell(d) + " " + FormatStr(name, 8, style::Left) + " " +
         FormatStr(Celsius(d.Temp()), 6, style::Left) + " " + FormatStr(power, 17, style::Right) +
         " " + border + " " + FormatStr(memory, 20, style::Right) + " " + border + " " +
         bar(compactUtil, d.DCUUTil()) + " " + bar(compactMem, d.MemUsedPerent()) + " " + border;
}

std::string ModelDCUInfo::noDevicesLine(int64_t lineWidth) const {
  // Before the first snapshot the table is empty for want of a reading, not of devices.
  return myBorder().left + FormatStr(received ? kNoDevices : "", lineWidth - 2, style::Left) +
         myBorder().right;
}

std::string ModelDCUInfo::View() const { return ViewFull(Below::LoadCharts); }

// Every device of the table is drawn from its own record, in ascending order of id, so a gap
// in the ids neither hides a device nor invents one.
std::string ModelDCUInfo::ViewFull(Below below) const {
  if (info.empty()) {
    // The frame of a table with devices, closed around the one line that says there is none.
    const int64_t w = kFixedColumns + proWidth;
    const auto [b0, b1, b2, b3] = kBlockBorders;
    const std::string bottom = below == Below::LoadCharts ? JoinRule(w, {0, w - 1}, {0, b3, w - 1})
                               : below == Below::Plain    ? JoinRule(w, {0, w - 1}, {0, w - 1})
                                                          : JoinRule(w, {0, w - 1}, {});
    return JoinRule(w, {b0, b1, b2, b3}, {0, w - 1}) + "\n" + noDevicesLine(w) + "\n" + bottom +
           "\n";
  }
  std::string blocks;
  int64_t s = 0;
  for (const auto& [id, d] : info) {
    const std::string block = deviceBlock(d);
    if (blocks.empty()) {
      s = std::max<int64_t>(0, style::Width(block) - 80);
    } else {
      blocks += "\n" + Rule("├", "─", "┼", "┼", s, "┤") + "\n";
    }
    blocks += block;
  }
  const std::string bottom = below == Below::LoadCharts ? Rule("╞", "═", "╧", "╪", s, "╡")
                             : below == Below::Plain    ? Rule("╞", "═", "╧", "╧", s, "╡")
                                                     : Rule("╘", "═", "╧", "╧", s, "╛");
  return Rule("╞", "═", "╪", "╪", s, "╕") + "\n" + blocks + "\n" + bottom + "\n";
}

std::string ModelDCUInfo::ViewCompact(Below below) const {
  const int64_t w = width;
  const auto [b0, b1, b2] = kCompactBorders;
  const int64_t util = compactUtil.Width(), mem = compactMem.Width();
  // Titles: the rule closes the header's frame (its right edge at column 78) and opens the
  // table's, which spans the terminal.
  std::string titleRule;
  for (int64_t c = 0; c < w; ++c) {
    titleRule += c == 0                  ? "├"
                 : c == w - 1            ? "┐"
                 : c == b1 || c == b2    ? "┬"
                 : c == kBlockBorders[3] ? "┴"
                                         : "─";
  }
  const std::string border = myBorder().left;
  const std::string titles = border + " DCU  Name     Temp   " +
                             FormatStr("Pwr:Usage/Cap", 17, style::Right) + " " + border + " " +
                             FormatStr("Memory-Usage", 20, style::Right) + " " + border + " " +
                             FormatStr("DCU-Util", util, style::Left) + " " +
                             FormatStr("Memory-Use", mem, style::Left) + " " + border;
  std::string out = titleRule + "\n" + titles + "\n";
  if (info.empty()) {
    out += JoinRule(w, {b0, b1, b2, w - 1}, {0, w - 1}) + "\n" + noDevicesLine(w) + "\n";
    return out +
           (below == Below::Nothing ? JoinRule(w, {0, w - 1}, {})
                                    : JoinRule(w, {0, w - 1}, {0, w - 1})) +
           "\n";
  }
  out += JoinRule(w, {b0, b1, b2, w - 1}, {b0, b1, b2, w - 1}) + "\n";
  for (const auto& [id, d] : info) out += compactLine(d) + "\n";
  return out +
         (below == Below::Nothing ? JoinRule(w, {b0, b1, b2, w - 1}, {})
                                  : JoinRule(w, {b0, b1, b2, w - 1}, {0, w - 1})) +
         "\n";
}

}  // namespace kestu::tui
