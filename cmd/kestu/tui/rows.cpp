/*
 * Turns the lists of processes per device into the rows of one table: flattened, filtered by text
 * or user, and sorted by a column. It also steps between columns and words the workload cell.
 * SortRows takes its direction from Descending and compares two rows through compareBy, which
 * orders workloads by the same text the cell shows. Flatten sets the base order; the stable sort
 * keeps it among ties and the filter among the rows it leaves. Nothing is remembered between
 * calls.
 */
#include "cmd/kestu/tui/rows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <compare>
#include <set>
#include <string>
#include <string_view>

namespace kestu::tui {
namespace {

using backend::DCUProcessInfo;

// StepColumn walks this array, so its order has to match the table's, and a column missing here
// cannot be reached by stepping.
constexpr std::array kColumns = {Column::kDCU,      Column::kPID,    Column::kUser, Column::kDCUMem,
                                 Column::kSDMA,     Column::kCPU,    Column::kMem,  Column::kTime,
                                 Column::kWorkload, Column::kCommand};

// Amounts: the largest is what one looks for first.
bool largestFirst(Column c) {
  switch (c) {
    case Column::kDCUMem:
    case Column::kSDMA:
    case Column::kCPU:
    case Column::kMem:
    case Column::kTime:
      return true;
    default:
      return false;
  }
}

// Unknown (absent) after every known value, whatever the direction.
template <typename T>
std::partial_ordering knownFirst(const std::optional<T>& a, const std::optional<T>& b,
                                 bool descending) {
  // Only two known values are swapped by the direction. The cases below ignore it, so 50 % comes
  // before an unknown share both ways.
  if (a && b) return descending ? *b <=> *a : *a <=> *b;
  if (a) return std::partial_ordering::less;
  if (b) return std::partial_ordering::greater;
  return std::partial_ordering::equivalent;
}

std::optional<std::string_view> textOf(std::string_view s) {
  // An empty name counts as unknown; as plain text it would sort ahead of every other.
  return s.empty() ? std::nullopt : std::optional(s);
}

std::partial_ordering compareBy(Column c, const DCUProcessInfo& a, const DCUProcessInfo& b,
                                bool descending) {
  switch (c) {
    case Column::kDCU:
      return descending ? b.DCU() <=> a.DCU() : a.DCU() <=> b.DCU();
    case Column::kPID:
      return descending ? b.Pid() <=> a.Pid() : a.Pid() <=> b.Pid();
    case Column::kUser:
      return knownFirst(textOf(a.User()), textOf(b.User()), descending);
    case Column::kDCUMem:
      return knownFirst(a.DCUMemBytes(), b.DCUMemBytes(), descending);
    case Column::kSDMA:
      return knownFirst(a.SDMA(), b.SDMA(), descending);
    case Column::kCPU:
      return knownFirst(a.CPU(), b.CPU(), descending);
    case Column::kMem:
      return knownFirst(a.Mem(), b.Mem(), descending);
    case Column::kTime:
      return knownFirst(a.CPUSeconds(), b.CPUSeconds(), descending);
    case Column::kWorkload: {
      // The labels are part of the key: ascending, texts that open with "ctr:" come before "job:",
      // and those before "pod:".
      const std::string x = WorkloadText(a), y = WorkloadText(b);
      return knownFirst(textOf(x), textOf(y), descending);
    }
    case Column::kCommand:
      return knownFirst(textOf(a.Cmd()), textOf(b.Cmd()), descending);
  }
  return std::partial_ordering::equivalent;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  const auto lower = [](char a, char b) {
    // tolower is undefined for a negative char, which a byte of UTF-8 text can be, hence the
    // casts.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  // search returns an empty range both for no match and for an empty needle, so the latter is
  // tested separately.
  return !std::ranges::search(haystack, needle, lower).empty() || needle.empty();
}

}  // namespace

std::string_view ColumnTitle(Column c) {
  switch (c) {
    case Column::kDCU:
      return "DCU";
    case Column::kPID:
      return "PID";
    case Column::kUser:
      return "USER";
    case Column::kDCUMem:
      return "DCU-MEM";
    case Column::kSDMA:
      return "SDMA";
    case Column::kCPU:
      return "%CPU";
    case Column::kMem:
      return "%MEM";
    case Column::kTime:
      return "TIME";
    case Column::kWorkload:
      return "Workload";
    case Column::kCommand:
      return "Command";
  }
  return "";
}

// The inequality flips the column's own direction: %CPU gives true, inverted false; USER gives
// false, inverted true.
bool Descending(SortOrder order) { return largestFirst(order.column) != order.inverted; }

Column StepColumn(Column from, int step, bool workloadShown) {
  std::vector<Column> shown;
  for (Column c : kColumns)
    if (c != Column::kWorkload || workloadShown) shown.push_back(c);
  // A column that is not shown yields shown.size(), one past the end, so a hidden workload column
  // starts from a neighbour instead.
  const auto indexOf = [&](Column c) {
    return static_cast<int>(std::ranges::find(shown, c) - shown.begin());
  };
  // The workload column hidden while it was the sort column: it stood between these two.
  const int index = from == Column::kWorkload && !workloadShown
                        ? indexOf(step > 0 ? Column::kTime : Column::kCommand)
                        : indexOf(from);
  // Worked out in signed int, so that -1 from the first column is clamped to 0 before the cast.
  // With workload hidden, a step right from it goes from 7 (TIME) to 8 (Command).
  const int to = std::clamp(index + step, 0, static_cast<int>(shown.size()) - 1);
  return shown[static_cast<size_t>(to)];
}

std::vector<DCUProcessInfo> Flatten(const std::map<int64_t, std::vector<DCUProcessInfo>>& lists) {
  std::vector<DCUProcessInfo> rows;
  for (const auto& [id, list] : lists) rows.insert(rows.end(), list.begin(), list.end());
  return rows;
}

void SortRows(std::vector<DCUProcessInfo>& rows, SortOrder order) {
  const bool descending = Descending(order);
  // Stable: rows that tie keep the order they came in, which Flatten made the device's and
  // then the tool's.
  std::ranges::stable_sort(rows, [&](const DCUProcessInfo& a, const DCUProcessInfo& b) {
    auto by = compareBy(order.column, a, b, descending);
    if (by != 0) return by < 0;
    // Devices ascend among ties even when the order is inverted. Rows that also share the device
    // keep their incoming order, including one left by an earlier sort.
    return a.DCU() < b.DCU();
  });
}

bool Matches(const DCUProcessInfo& row, const RowFilter& filter) {
  if (!filter.user.empty() && row.User() != filter.user) return false;
  // User and command are searched apart, so a text cannot match across the two.
  return containsIgnoringCase(row.User(), filter.text) ||
         containsIgnoringCase(row.Cmd(), filter.text);
}

std::vector<DCUProcessInfo> FilterRows(std::vector<DCUProcessInfo> rows, const RowFilter& filter) {
  if (!filter.Active()) return rows;
  std::erase_if(rows, [&](const DCUProcessInfo& r) { return !Matches(r, filter); });
  return rows;
}

std::vector<std::string> UsersOf(const std::vector<DCUProcessInfo>& rows) {
  // The set removes duplicates and sorts by bytes, which puts capitals before small letters.
  std::set<std::string> users;
  for (const auto& r : rows)
    if (!r.User().empty()) users.insert(r.User());
  return {users.begin(), users.end()};
}

std::string WorkloadText(const backend::DCUProcessInfo& row) {
  std::string out;
  // Absent parts add neither label nor space: job 77 without a pod gives "job:77 ctr:..." with a
  // single space.
  const auto add = [&out](std::string_view label, const std::string& value) {
    if (value.empty()) return;
    if (!out.empty()) out += ' ';
    out += std::string(label) + value;
  };
  add("job:", row.Job());
  add("pod:", row.Pod());
  add("ctr:", row.Container());
  return out;
}

}  // namespace kestu::tui
