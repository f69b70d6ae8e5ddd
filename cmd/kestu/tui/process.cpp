#include "cmd/kestu/tui/process.h"

#include <algorithm>
#include <charconv>

#include "cmd/kestu/tui/snapshot.h"
#include "cmd/kestu/tui/sourcestatus.h"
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

// The selected row and the sort column's title.
const style::Style& SelectedStyle() {
  static const style::Style selected = style::Style().Reverse();
  return selected;
}

}  // namespace

ModelProcessInfo::ModelProcessInfo(int64_t width_) : width(width_) {}

term::Cmd ModelProcessInfo::Init() {
  initTexts(backend::User, backend::HostName);
  return {};
}

void ModelProcessInfo::initTexts(std::string_view user, std::string_view host) {
  userName = std::string(user);
  hostName = std::string(host);
  const style::Border& b = myBorder();
  style::Style userStyle = style;
  style::Style hostStyle = style;
  userStyle.Foreground(theme::kUser);
  hostStyle.Foreground(theme::kHost);
  userHost = userStyle.Render(userName) + "@" + hostStyle.Render(hostName) + " ";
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

void ModelProcessInfo::Resize(int64_t width_) {
  width = width_;
  const std::string user = userName, host = hostName;
  initTexts(user, host);
}

term::Cmd ModelProcessInfo::Update(const term::Msg& msg) {
  const ModelMsg* snapshot = SnapshotOf(msg);
  if (!snapshot) return {};
  Cache = snapshot->DCUPidInfo;
  indexRows();
  unavailable = snapshot->ProcessListProblem;
  return {};
}

void ModelProcessInfo::indexRows() {
  auto all = Flatten(Cache);
  totalRows = all.size();
  rows = FilterRows(std::move(all), filter);
  SortRows(rows, order);
  scroll.offset = std::min(scroll.offset, lastOffset());
  if (rows.empty()) {
    scroll.selected.reset();
    return;
  }
  if (!scroll.selected) return;
  // The same process where it stands now; where it is gone, the row that took its place.
  const auto at = std::ranges::find_if(rows, [this](const backend::DCUProcessInfo& r) {
    return selectedProcess == std::pair(r.DCU(), r.Pid());
  });
  select(at != rows.end() ? static_cast<size_t>(at - rows.begin())
                          : std::min(*scroll.selected, rows.size() - 1));
}

bool ModelProcessInfo::ruleBefore(size_t i) const {
  return i > 0 && order.column == Column::kDCU && rows[i].DCU() != rows[i - 1].DCU();
}

int64_t ModelProcessInfo::linesOf(size_t first, size_t last) const {
  int64_t lines = 0;
  for (size_t i = first; i <= last && i < rows.size(); ++i) {
    lines += 1 + (i > first && ruleBefore(i) ? 1 : 0);
  }
  return lines;
}

int64_t ModelProcessInfo::BodyLines() const {
  return rows.empty() ? 1 : linesOf(0, rows.size() - 1);
}

bool ModelProcessInfo::scrolling() const { return scroll.lines > 0 && BodyLines() > scroll.lines; }

size_t ModelProcessInfo::lastFitting(size_t first) const {
  size_t last = first;
  int64_t used = 1;
  while (last + 1 < rows.size()) {
    const int64_t more = 1 + (ruleBefore(last + 1) ? 1 : 0);
    if (used + more > scroll.lines) break;
    used += more;
    ++last;
  }
  return last;
}

// The first row from which rows up to `last` fit the body, found by walking back from it.
size_t ModelProcessInfo::lastOffset() const {
  if (!scrolling()) return 0;
  size_t first = rows.size() - 1;
  int64_t used = 1;
  while (first > 0) {
    const int64_t more = 1 + (ruleBefore(first) ? 1 : 0);
    if (used + more > scroll.lines) break;
    used += more;
    --first;
  }
  return first;
}

void ModelProcessInfo::SetBodyLines(int64_t lines) {
  scroll.lines = std::max<int64_t>(lines, 0);
  scroll.offset = std::min(scroll.offset, lastOffset());
  if (scroll.selected) Reveal(*scroll.selected);
}

void ModelProcessInfo::Reveal(size_t row) {
  if (rows.empty()) return;
  row = std::min(row, rows.size() - 1);
  if (!scrolling()) {
    scroll.offset = 0;
    return;
  }
  if (row < scroll.offset) {
    scroll.offset = row;
    return;
  }
  // Down from the current offset, one row at a time, until `row` fits.
  while (lastFitting(scroll.offset) < row) ++scroll.offset;
}

bool ModelProcessInfo::ScrollKey(const std::string& key) {
  if (!scrolling()) return false;
  size_t& offset = scroll.offset;
  const size_t end = lastOffset();
  if (key == "up") {
    offset = offset > 0 ? offset - 1 : 0;
  } else if (key == "down") {
    offset = std::min(offset + 1, end);
  } else if (key == "pgdown") {
    offset = std::min(lastFitting(offset) + 1, end);
  } else if (key == "pgup") {
    // Back by a whole body, so that the first row shown now is the one below the page.
    size_t first = offset;
    while (first > 0 && lastFitting(first - 1) + 1 >= offset) --first;
    offset = first;
  } else if (key == "home") {
    offset = 0;
  } else if (key == "end") {
    offset = end;
  } else {
    return false;
  }
  return true;
}

VisibleRows ModelProcessInfo::Visible() const {
  if (rows.empty()) return {};
  if (!scrolling()) return {0, rows.size() - 1, rows.size()};
  return {scroll.offset, lastFitting(scroll.offset), rows.size()};
}

std::string ModelProcessInfo::closingRule() const {
  if (!scrolling()) return BottomLine;
  const VisibleRows v = Visible();
  // Counted from 1, as a person reads them.
  auto number = [](size_t n) { return Integer(static_cast<long long>(n)); };
  const std::string label =
      " " + number(v.first + 1) + "–" + number(v.last + 1) + " of " + number(v.total) + " ";
  const style::Border& b = myBorder();
  const int64_t fill = width - 4 - style::Width(label);
  if (fill < 1) return BottomLine;
  return b.bottom_left + text::Repeat(b.bottom, fill) + label + text::Repeat(b.bottom, 2) +
         b.bottom_right;
}

std::string ModelProcessInfo::processRow(const backend::DCUProcessInfo& d, bool selected) const {
  std::string row;
  row += FormatStr(Integer(d.DCU()), 4, style::Right) + " ";
  row += FormatStr(Integer(d.Pid()), 6, style::Right) + " ";
  row += FormatStr(d.User(), 9, style::Right) + " ";
  row += FormatStr(d.DCUMem(), 8, style::Right) + " ";
  row += FormatStr(d.SDMA() ? Integer(*d.SDMA()) : "N/A", 4, style::Right) + " ";
  row += FormatStr(d.CPU() ? OneDecimal(*d.CPU()) : "N/A", 5, style::Right) + " ";
  row +=
      FormatStr(d.Mem() ? OneDecimal(static_cast<double>(*d.Mem())) : "N/A", 5, style::Right) + " ";
  row += FormatStr(d.Time(), 9, style::Right) + "  ";
  int64_t room = width - kCommandColumn - 2;
  if (workloadShown) {
    const int64_t w = workloadWidth();
    row += FitCommand(WorkloadText(d), w) + " ";
    room -= w + 1;
  }
  row += FitCommand(d.Cmd(), room) + " ";
  if (selected) {
    // Where the terminal shows no attribute, a mark in the row's first column stands for the
    // reversed row.
    if (profile_.value_or(style::DefaultProfile()) == style::Profile::None && !row.empty())
      row[0] = '>';
    row = highlight().Render(row);
  }
  return myBorder().left + row + myBorder().right + "\n";
}

int64_t ModelProcessInfo::workloadWidth() const {
  // A container's short id with its label fits at the narrowest; a pod's UID where there is
  // room; the command keeps at least as much as the workload takes.
  const int64_t room = width - kCommandColumn - 2;
  return std::clamp<int64_t>(room / 2, 16, 44);
}

std::string ModelProcessInfo::columnTitles() const {
  std::string titles(kColumnTitles);
  if (workloadShown) {
    const auto at = titles.rfind("Command");
    titles = titles.substr(0, at) +
             FormatStr(ColumnTitle(Column::kWorkload), workloadWidth(), style::Left) + " Command";
  }
  if (order == SortOrder{}) return titles;
  // The sort column's title stands out, found as a whole word of the titles.
  const std::string name(ColumnTitle(order.column));
  size_t at = titles.find(" " + name + " ");
  at = at == std::string::npos ? titles.rfind(name) : at + 1;
  if (at == std::string::npos) return titles;
  return titles.substr(0, at) + highlight().Render(name) + titles.substr(at + name.size());
}

std::string ModelProcessInfo::titleLines() const {
  if (order == SortOrder{} && !filter.Active() && !typing && notice.empty() && !workloadShown)
    return Title;
  const style::Border& b = myBorder();
  std::string status;
  auto add = [&status](const std::string& part) { status += " " + part; };
  if (typing) add("filter: " + filter.text + "_ (Enter applies, Esc clears)");
  if (!typing && !filter.text.empty()) add("filter \"" + filter.text + "\"");
  if (!filter.user.empty()) add("user " + filter.user);
  if (filter.Active())
    add(Integer(static_cast<long long>(rows.size())) + " of " +
        Integer(static_cast<long long>(totalRows)));
  if (order != SortOrder{})
    add("sorted by " + std::string(ColumnTitle(order.column)) +
        (Descending(order) ? ", largest first" : ", smallest first"));
  if (!notice.empty()) add(notice);
  const int64_t room = std::max<int64_t>(
      width - 2 - static_cast<int64_t>(kPanelName.size()) - style::Width(userHost), 0);
  status = FormatStr(status, room, style::Left);
  std::string out = b.left + std::string(kPanelName) + status + userHost + b.right + "\n";
  const std::string titles = columnTitles();
  return out + b.left + titles + text::Spaces(width - 2 - style::Width(titles)) + b.right + "\n";
}

style::Style ModelProcessInfo::highlight() const {
  style::Style s = SelectedStyle();
  if (profile_) s.SetProfile(*profile_);
  return s;
}

std::string ModelProcessInfo::View() const { return ViewTop(0); }

std::string ModelProcessInfo::ViewTop(int lines) const {
  // Lines are counted as they are added, so that a screen too short for the table does not
  // have the rows below its last line built.
  std::string out = titleLines() + DoubleMiddleLine;
  int64_t shown = std::count(out.begin(), out.end(), '\n');
  auto room = [&] { return lines <= 0 || shown < lines; };
  if (rows.empty()) {
    // A failed listing is unknown, not an idle host.
    if (unavailable) {
      return out + myBorder().left +
             FormatStr("  " + ProcessListUnavailable(*unavailable), width - 2, style::Left) +
             myBorder().right + "\n" + closingRule();
    }
    if (!filter.Active() || totalRows == 0) return out + NoProceseLine + closingRule();
    const std::string none = "  No process matches the filter";
    return out + myBorder().left + none + text::Spaces(width - 2 - style::Width(none)) +
           myBorder().right + "\n" + closingRule();
  }
  // The rows in view, one rule between two devices' groups.
  const VisibleRows v = Visible();
  for (size_t i = v.first; i <= v.last; ++i) {
    if (i > v.first && ruleBefore(i)) {
      if (!room()) return out;
      out += MiddleLine;
      ++shown;
    }
    if (!room()) return out;
    out += processRow(rows[i], scroll.selected == i);
    ++shown;
  }
  // A short last page keeps the table's height, so the closing rule stays where it was.
  if (scrolling()) {
    const std::string blank = myBorder().left + text::Spaces(width - 2) + myBorder().right + "\n";
    for (int64_t used = linesOf(v.first, v.last); used < scroll.lines; ++used) {
      if (!room()) return out;
      out += blank;
      ++shown;
    }
  }
  return out + closingRule();
}

}  // namespace kestu::tui
