#include "cmd/kestu/tui/process.h"

#include <algorithm>
#include <charconv>

#include "cmd/kestu/tui/snapshot.h"
#include "cmd/kestu/tui/theme.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/text/repeat.h"

namespace kestu::tui {
namespace {

constexpr std::string_view kPanelName = " Processes:";
constexpr std::string_view kColumnTitles =
    " DCU    PID      USER  DCU-MEM SDMA  %CPU  %MEM      TIME  Command";
constexpr std::string_view kNoProcesses = "  No running processes found";
// Columns of a process row before the command: border and cells up to the two-space gap.
constexpr int64_t kCommandColumn = 60;

// Numbers as "%lld" and "%.1f" print them, without the format machinery on every cell.
std::string Integer(long long value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  return std::string(buf, end);
}

std::string OneDecimal(double value) {
  char buf[400];  // room for the largest double in fixed notation
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1).ptr;
  return std::string(buf, end);
}

std::string Rule(std::string_view left, std::string_view fill, std::string_view right,
                 int64_t width) {
  return std::string(left) + text::Repeat(fill, width - 2) + std::string(right);
}

// The command fitted to `room` columns: whole and padded, or cut with "..". A wide character
// at the cut leaves one column short, which a space makes up, so the row keeps its width.
std::string FitCommand(std::string_view cmd, int64_t room) {
  int64_t w = style::Width(cmd);
  std::string fitted =
      w > room ? style::Truncate(cmd, static_cast<int>(std::max<int64_t>(room - 2, 0))) + ".."
               : std::string(cmd);
  return fitted + text::Spaces(room - style::Width(fitted));
}

}  // namespace

ModelProcessInfo::ModelProcessInfo(int64_t width_) : width(width_) {}

term::Cmd ModelProcessInfo::Init() {
  initTexts(backend::User, backend::HostName);
  return {};
}

void ModelProcessInfo::initTexts(std::string_view user, std::string_view host) {
  const style::Border& b = myBorder();
  style::Style userStyle = style;
  style::Style hostStyle = style;
  userStyle.Foreground(theme::kUser);
  hostStyle.Foreground(theme::kHost);
  std::string userHost = userStyle.Render(user) + "@" + hostStyle.Render(host) + " ";
  // Names too wide for the title line are cut, so the line keeps the panel's width.
  int64_t room = std::max<int64_t>(width - 2 - static_cast<int64_t>(kPanelName.size()), 0);
  if (style::Width(userHost) > room) userHost = style::Truncate(userHost, static_cast<int>(room));
  Title = b.left + std::string(kPanelName) + text::Spaces(room - style::Width(userHost)) +
          userHost + b.right + "\n";
  Title += b.left + std::string(kColumnTitles) +
           text::Spaces(width - 2 - static_cast<int64_t>(kColumnTitles.size())) + b.right + "\n";
  DoubleMiddleLine = Rule("╞", b.top, "╡", width) + "\n";
  MiddleLine = Rule(b.middle_left, "─", b.middle_right, width) + "\n";
  BottomLine = Rule(b.bottom_left, b.bottom, b.bottom_right, width);
  NoProceseLine = b.left + std::string(kNoProcesses) +
                  text::Spaces(width - 2 - static_cast<int64_t>(kNoProcesses.size())) + b.right +
                  "\n";
}

term::Cmd ModelProcessInfo::Update(const term::Msg& msg) {
  const ModelMsg* snapshot = SnapshotOf(msg);
  if (!snapshot) return {};
  Cache = snapshot->DCUPidInfo;
  return {};
}

std::string ModelProcessInfo::processRow(const backend::DCUProcessInfo& d) const {
  const backend::ProcessInfo& p = d.Info;
  std::string row = myBorder().left;
  row += FormatStr(Integer(d.DCU), 4, style::Right) + " ";
  row += FormatStr(Integer(p.Pid), 6, style::Right) + " ";
  row += FormatStr(p.User, 9, style::Right) + " ";
  row += FormatStr(d.DCUMem, 8, style::Right) + " ";
  row += FormatStr(d.SDMA ? Integer(*d.SDMA) : "N/A", 4, style::Right) + " ";
  row += FormatStr(p.CPU ? OneDecimal(*p.CPU) : "N/A", 5, style::Right) + " ";
  row += FormatStr(p.Mem ? OneDecimal(static_cast<double>(*p.Mem)) : "N/A", 5, style::Right) + " ";
  row += FormatStr(p.Time, 9, style::Right) + "  ";
  row += FitCommand(p.Cmd, width - kCommandColumn - 2);
  return row + " " + myBorder().right + "\n";
}

std::string ModelProcessInfo::View() const { return ViewTop(0); }

std::string ModelProcessInfo::ViewTop(int lines) const {
  // Lines are counted as they are added, so that a screen too short for the table does not
  // have the rows below its last line built.
  std::string out = Title + DoubleMiddleLine;
  int64_t shown = std::count(out.begin(), out.end(), '\n');
  auto room = [&] { return lines <= 0 || shown < lines; };
  bool anyRow = false;
  // Every device of the snapshot, in ascending order, one rule between two devices' groups.
  for (const auto& [id, list] : Cache) {
    if (list.empty()) continue;
    if (anyRow) {
      if (!room()) return out;
      out += MiddleLine;
      ++shown;
    }
    for (const auto& d : list) {
      if (!room()) return out;
      out += processRow(d);
      ++shown;
    }
    anyRow = true;
  }
  return out + (anyRow ? "" : NoProceseLine) + BottomLine;
}

}  // namespace kestu::tui
