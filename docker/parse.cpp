/*
 * Turns the process tables of the containers into typed rows. For each container the titles are
 * matched once to column positions, which then serve to read every row. The first number that does
 * not parse ends the whole call with its error, so callers never get a partial map.
 */
#include "docker/find.h"
#include "lib/text/number.h"
#include "lib/text/sanitize.h"
#include "lib/text/space.h"

namespace kestu::docker {
namespace {

// Column positions of the four titles the index reads; -1 when a title is missing.
struct Columns {
  int pid = -1, ppid = -1, uid = -1, cmd = -1;
};

std::string Normalized(std::string_view title) {
  return text::AsciiLower(text::TrimAsciiSpace(title));
}

// Titles " Pid ", "COMMAND", "cmd" give pid 0 and cmd 2, with the others left at -1. A repeated
// title overwrites the earlier position.
Columns FindColumns(const std::vector<std::string>& titles) {
  Columns c;
  int recognised = 0;
  for (int i = 0; i < static_cast<int>(titles.size()) && recognised < 4; ++i) {
    std::string t = Normalized(titles[i]);
    int* slot = t == "pid"    ? &c.pid
                : t == "ppid" ? &c.ppid
                : t == "uid"  ? &c.uid
                : t == "cmd"  ? &c.cmd
                              : nullptr;
    if (!slot) continue;
    *slot = i;
    // Counts matches, not distinct titles, so a repeated one also uses up one of the four.
    ++recognised;
  }
  return c;
}

// Base-10 signed 64-bit, the whole text, kept in 32 bits (4294967297 becomes 1).
std::expected<int32_t, std::string> ParseId(std::string_view s) {
  auto value = text::ParseInt64(s);
  if (!value) return std::unexpected(value.error());
  return static_cast<int32_t>(*value);
}

// A row shorter than a recognised column leaves that field zero or empty.
const std::string* Cell(const std::vector<std::string>& row, int column) {
  return column >= 0 && column < static_cast<int>(row.size()) ? &row[column] : nullptr;
}

std::expected<ContainerPsInfo, std::string> ParseRow(const std::vector<std::string>& row,
                                                     const Columns& c) {
  ContainerPsInfo ps;
  if (const auto* pid = Cell(row, c.pid)) {
    auto v = ParseId(*pid);
    if (!v) return std::unexpected(v.error());
    ps.Pid = *v;
  }
  if (const auto* ppid = Cell(row, c.ppid)) {
    auto v = ParseId(*ppid);
    if (!v) return std::unexpected(v.error());
    ps.Ppid = *v;
  }
  // These texts come from inside the container, so control characters are replaced before they can
  // reach a terminal.
  if (const auto* uid = Cell(row, c.uid)) ps.Uid = text::Sanitize(*uid);
  if (const auto* cmd = Cell(row, c.cmd)) ps.Cmd = text::Sanitize(*cmd);
  return ps;
}

}  // namespace

std::expected<std::map<std::string, std::vector<ContainerPsInfo>>, std::string> ParsePsInfo(
    const std::optional<std::map<std::string, Top>>& topInfo) {
  if (!topInfo) return std::unexpected(std::string("topInfo is nil"));
  std::map<std::string, std::vector<ContainerPsInfo>> out;
  for (const auto& [id, top] : *topInfo) {
    // Creates the entry before any row is read, so a container without processes is still listed.
    auto& list = out[id];
    Columns columns = FindColumns(top.titles);
    for (const auto& row : top.processes) {
      auto ps = ParseRow(row, columns);
      if (!ps) return std::unexpected(ps.error());
      list.push_back(std::move(*ps));
    }
  }
  return out;
}

}  // namespace kestu::docker
