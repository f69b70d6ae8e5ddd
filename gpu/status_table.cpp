#include <string>
#include <unordered_map>

#include "gpu/hysmi.h"
#include "gpu/patterns.h"
#include "gpu/runner.h"
#include "gpu/textutil.h"
#include "lib/text/number.h"
#include "lib/text/sanitize.h"
#include "lib/text/split.h"

namespace kestu::gpu {

namespace {

struct Columns {
  size_t temp, avgPower, memPerc, hcuPerc, mode;
};

// Finds the looked-up columns by their titles; a title the header lacks fails the parse, as
// its cells could only be read from the wrong column.
Result<Columns> findColumns(std::string_view header) {
  std::unordered_map<std::string_view, size_t> index;
  auto titles = Fields(header);
  for (size_t i = 0; i < titles.size(); ++i) index[titles[i]] = i;
  auto column = [&](const char* key) -> Result<size_t> {
    const std::string& title = HeaderMap().at(key);
    auto it = index.find(title);
    if (it == index.end())
      return std::unexpected("status table header has no \"" + title + "\" column");
    return it->second;
  };
  Columns c{};
  for (auto [key, slot] : {std::pair{"Temp", &c.temp},
                           {"AvgPower", &c.avgPower},
                           {"MemPerc", &c.memPerc},
                           {"HCUPerc", &c.hcuPerc},
                           {"Mode", &c.mode}}) {
    auto at = column(key);
    if (!at) return std::unexpected(at.error());
    *slot = *at;
  }
  return c;
}

// A numeric cell: lower-cased first when `lower`, one trailing `unit` dropped.
Result<float> cellNumber(std::string_view cell, char unit, bool lower) {
  std::string s = lower ? AsciiLower(cell) : std::string(cell);
  if (!s.empty() && s.back() == unit) s.pop_back();
  return ParseFloat32(s);
}

// Fills `rec` from the fields of one row; a numeric cell that does not convert fails.
Result<void> readRow(const std::vector<std::string_view>& f, const Columns& c,
                     DCURunningInfo& rec) {
  auto temp = cellNumber(f[c.temp], 'c', true);
  if (!temp) return std::unexpected(temp.error());
  auto power = cellNumber(f[c.avgPower], 'w', true);
  if (!power) return std::unexpected(power.error());
  auto mem = cellNumber(f[c.memPerc], '%', false);
  if (!mem) return std::unexpected(mem.error());
  auto hcu = cellNumber(f[c.hcuPerc], '%', false);
  if (!hcu) return std::unexpected(hcu.error());
  rec.Temp = *temp;
  rec.AvgPower = *power;
  rec.PerformanceLevel = text::Sanitize(f[3]);
  rec.MemPerc = *mem;
  rec.HCUPerc = *hcu;
  rec.Mode = text::Sanitize(f[c.mode]);
  return {};
}

}  // namespace

Result<std::map<int64_t, DCURunningInfo>> parseRunningInfo(std::string_view info) {
  auto patterns = GetPatterns();
  if (!patterns) return std::unexpected(patterns.error());
  const Patterns& p = **patterns;
  std::vector<std::string_view> lines;
  for (std::string_view line : text::Split(TrimChar(TrimSpace(info), '\n'), '\n')) {
    if (IsUsefulLine(p, line)) lines.push_back(line);
  }
  std::map<int64_t, DCURunningInfo> result;
  if (lines.empty()) return result;
  const size_t fieldNum = Fields(lines[0]).size();
  auto columns = findColumns(lines[0]);
  if (!columns) return std::unexpected(columns.error());
  for (std::string_view line : lines) {
    std::string joined(line);
    RE2::GlobalReplace(&joined, p.ReLowPower, "LowPower");
    auto fields = Fields(TrimSpace(joined));
    if (fields.size() < fieldNum) continue;
    auto id = text::ParseInt64(fields[0]);
    if (!id) continue;
    DCURunningInfo rec;
    rec.Id = *id;
    if (auto ok = readRow(fields, *columns, rec); !ok) return std::unexpected(ok.error());
    result[*id] = std::move(rec);
  }
  return result;
}

Result<std::map<int64_t, DCURunningInfo>> GetRunningInfo(const RunOptions& options) {
  auto out = runTool({}, Streams::Merged, options);
  if (!out) return std::unexpected(out.error());
  return parseRunningInfo(*out);
}

}  // namespace kestu::gpu
