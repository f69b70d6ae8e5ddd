/*
 * Turns the text of a process's cgroup file into records, cutting a line at its first two colons
 * and dropping it when a part does not fit.
 */
#include "lib/procfs/cgroup.h"

#include <charconv>

#include "lib/text/split.h"

namespace kestu::procfs {

std::vector<CgroupLine> ParseCgroup(std::string_view text) {
  std::vector<CgroupLine> lines;
  text::ForEachPiece(text, '\n', [&](std::string_view line) {
    const size_t first = line.find(':');
    if (first == std::string_view::npos) return;
    const size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) return;
    std::string_view id = line.substr(0, first);
    std::string_view path = line.substr(second + 1);
    uint32_t hierarchy = 0;
    auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), hierarchy);
    // from_chars stops at the first character that is not a digit, so the end check rejects "12x";
    // a number past 32 bits sets ec.
    if (id.empty() || ec != std::errc{} || end != id.data() + id.size()) return;
    if (!path.starts_with('/')) return;
    lines.push_back(
        {hierarchy, std::string(line.substr(first + 1, second - first - 1)), std::string(path)});
  });
  return lines;
}

}  // namespace kestu::procfs
