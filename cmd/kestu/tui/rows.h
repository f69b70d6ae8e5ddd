#pragma once

// The rows of the process table in the order and selection the user chose: sorting by any
// column, a filter text over user and command, and one user picked from those listed. Pure
// functions of the rows, so that the panel only keeps the choice.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/kestu/backend/main.h"

namespace kestu::tui {

// The table's columns, left to right; Workload stands in the command's place when shown.
enum class Column { kDCU, kPID, kUser, kDCUMem, kSDMA, kCPU, kMem, kTime, kWorkload, kCommand };

// The column's title as the table's title line prints it.
std::string_view ColumnTitle(Column c);

struct SortOrder {
  // By device, in the tool's order within each device: the order the table starts in.
  Column column = Column::kDCU;
  bool inverted = false;
  bool operator==(const SortOrder&) const = default;
};

// Whether `order` puts the largest (or the last by name) first.
bool Descending(SortOrder order);

// The column `step` places to the right (negative: to the left) of `from`, among the columns
// shown, stopping at either end. The workload column counts only while it is shown.
Column StepColumn(Column from, int step, bool workloadShown);

// Every row of the lists, by device ascending, each device's rows in the tool's order.
std::vector<backend::DCUProcessInfo> Flatten(
    const std::map<int64_t, std::vector<backend::DCUProcessInfo>>& lists);

// Sorts `rows` by `order`. Amounts and times put the largest first, names and numbers that
// identify (device, pid, user, command, workload) the smallest; `inverted` turns that round.
// An unknown figure sorts last either way; ties keep the device, then the tool's order.
void SortRows(std::vector<backend::DCUProcessInfo>& rows, SortOrder order);

struct RowFilter {
  std::string text;  // found in the user or the command, ignoring case; empty: every row
  std::string user;  // the user picked, exactly; empty: every user
  bool Active() const { return !text.empty() || !user.empty(); }
  bool operator==(const RowFilter&) const = default;
};

bool Matches(const backend::DCUProcessInfo& row, const RowFilter& filter);
std::vector<backend::DCUProcessInfo> FilterRows(std::vector<backend::DCUProcessInfo> rows,
                                                const RowFilter& filter);

// The users of `rows`, each once, in order of their names; a process whose owner is unknown
// adds none.
std::vector<std::string> UsersOf(const std::vector<backend::DCUProcessInfo>& rows);

// The workload cell of a row: the Slurm job, the pod and the container, those it has, each
// labelled; empty for a process in none.
std::string WorkloadText(const backend::DCUProcessInfo& row);

}  // namespace kestu::tui
