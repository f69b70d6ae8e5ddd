#include "cmd/kestu/tui/dcuinfo.h"

#include <re2/re2.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "cmd/kestu/tui/theme.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"
#include "lib/text/repeat.h"

namespace kestu::tui {
namespace {

constexpr int64_t kFixedColumns = 87;  // every column of a block line but the bar
constexpr int64_t kMinBarWidth = 15;

// A rule: `left`, the three table sections of `edge` split by `cross1..3`, `s` more edges and
// `right`.
std::string Rule(std::string_view left, std::string_view edge, std::string_view cross12,
                 std::string_view cross3, int64_t s, std::string_view right) {
  return std::string(left) + text::Repeat(edge, 31) + std::string(cross12) +
         text::Repeat(edge, 22) + std::string(cross12) + text::Repeat(edge, 22) +
         std::string(cross3) + text::Repeat(edge, s) + std::string(right);
}

template <typename... Args>
std::string Format(const char* fmt, Args... args) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::string ShortName(const std::string& name) {
  re2::StringPiece match;
  if (!ReDCUName().Match(name, 0, name.size(), re2::RE2::UNANCHORED, &match, 1)) return "";
  return std::string(match);
}

std::string OnOff(bool on) { return on ? "On" : "Off"; }

// What stands in a cell for a figure the tool did not give.
constexpr const char* kUnknown = "N/A";

std::string TextOr(const std::optional<std::string>& text) { return text.value_or(kUnknown); }

std::string Celsius(const std::optional<float>& v) {
  return v ? Format("%.1fC", static_cast<double>(*v)) : kUnknown;
}

std::string Watts(const std::optional<float>& v) {
  return v ? Format("%.1fW", static_cast<double>(*v)) : kUnknown;
}

std::string MiB(const std::optional<int64_t>& v) {
  return v ? Format("%" PRId64 "MiB", *v) : kUnknown;
}

}  // namespace

ModelDCUInfo::ModelDCUInfo(int64_t width_, int64_t height_) : width(width_), height(height_) {}

term::Cmd ModelDCUInfo::Init() {
  if (TooNarrow()) return term::Quit();
  proWidth = width > kDCUInfoWholeWidth ? width - kFixedColumns : kMinBarWidth;
  // The bars take the colours the terminal shows, as the text does.
  pro = progress::Model();
  if (profile_) pro.WithProfile(*profile_);
  pro.WithGradient(theme::kBarEmpty, theme::kBarFull)
      .WithWidth(static_cast<int>(std::min<int64_t>(proWidth, 1 << 20)));
  return {};
}

term::Cmd ModelDCUInfo::Update(const term::Msg& msg) {
  const ModelMsg* snapshot = SnapshotOf(msg);
  if (snapshot == nullptr) return {};
  info = snapshot->DCUInfo;
  return {};
}

std::string ModelDCUInfo::bar(const std::optional<float>& percent) const {
  if (percent) return pro.ViewAs(static_cast<double>(*percent) / 100);
  // An empty bar, and N/A where its percentage stands.
  std::string empty = pro.ViewAs(0);
  constexpr std::string_view kZero = "   0%";
  if (empty.ends_with(kZero)) empty.replace(empty.size() - kZero.size(), kZero.size(), "  N/A");
  return empty;
}

std::string ModelDCUInfo::firstLine(const backend::DCUInfo& d) const {
  const std::string border = myBorder().left;
  const std::string name = d.Name ? ShortName(*d.Name) : kUnknown;
  const std::string ecc = d.Ecc ? OnOff(*d.Ecc) : kUnknown;
  return border + " " + FormatStr(std::to_string(d.Id), 4, style::Left) + " " +
         FormatStr(name, 8, style::Left) + " " +
         FormatStr(TextOr(d.PerformanceLevel), 15, style::Right) + " " + border + " " +
         FormatStr(TextOr(d.BusId), 13, style::Left) + " " + FormatStr("Off", 6, style::Right) +
         " " + border + " " + FormatStr(OnOff(d.Mig), 16, style::Left) + " " +
         FormatStr(ecc, 3, style::Right) + " " + border + " DCU: " + bar(d.DCUUTil) + " " + border;
}

std::string ModelDCUInfo::secondLine(const backend::DCUInfo& d) const {
  const std::string border = myBorder().left;
  const std::string power = Watts(d.PwrAvg) + " / " + Watts(d.PwrCap);
  const std::string memory = MiB(d.MemUsed) + " / " + MiB(d.MemTotal);
  const std::string util =
      d.DCUUTil ? Format("%.1f%%", static_cast<double>(*d.DCUUTil)) : std::string(kUnknown);
  return border + " " + FormatStr(d.Fan, 4, style::Left) + " " +
         FormatStr(Celsius(d.Temp), 6, style::Left) + " " + FormatStr(power, 17, style::Right) +
         " " + border + " " + FormatStr(memory, 20, style::Right) + " " + border + " " +
         FormatStr(util, 6, style::Left) + " " + FormatStr(TextOr(d.PwrMode), 13, style::Right) +
         " " + border + " Mem: " + bar(d.MemUsedPerent) + " " + border;
}

std::string ModelDCUInfo::deviceBlock(const backend::DCUInfo& d) const {
  return firstLine(d) + "\n" + secondLine(d);
}

// Every device of the table is drawn from its own record, in ascending order of id, so a gap
// in the ids neither hides a device nor invents one.
std::string ModelDCUInfo::View() const {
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
  return Rule("╞", "═", "╪", "╪", s, "╕") + "\n" + blocks + "\n" +
         Rule("╞", "═", "╧", "╪", s, "╡") + "\n";
}

}  // namespace kestu::tui
