#include <optional>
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

// Older releases title the device and its use "DCU" and "DCU%" where current ones say "HCU"
// and "HCU%". The power cap column is missing from older tables; the oldest have a fan column
// and no power mode.
constexpr std::string_view kOlderIdTitle = "DCU";
constexpr std::string_view kOlderUseTitle = "DCU%";
constexpr std::string_view kPwrCapTitle = "PwrCap";
constexpr std::string_view kFanTitle = "Fan";

struct Columns {
  size_t temp, avgPower, memPerc, hcuPerc;
  std::optional<size_t> mode, pwrCap, fan;
  std::optional<size_t> perf;  // a table without it gives no performance level
};

using Index = std::unordered_map<std::string_view, size_t>;

std::optional<size_t> find(const Index& index, std::string_view title) {
  auto it = index.find(title);
  return it == index.end() ? std::nullopt : std::optional(it->second);
}

// Finds the looked-up columns by their titles; a title the header lacks fails the parse, as
// its cells could only be read from the wrong column.
Result<Columns> findColumns(const std::vector<std::string_view>& titles) {
  Index index;
  for (size_t i = 0; i < titles.size(); ++i) index[titles[i]] = i;
  auto column = [&](const char* key) -> Result<size_t> {
    const std::string& title = HeaderMap().at(key);
    if (auto at = find(index, title)) return *at;
    if (title == HeaderMap().at("HCUPerc")) {
      if (auto at = find(index, kOlderUseTitle)) return *at;
    }
    return std::unexpected("status table header has no \"" + title + "\" column");
  };
  Columns c{};
  for (auto [key, slot] : {std::pair{"Temp", &c.temp},
                           {"AvgPower", &c.avgPower},
                           {"MemPerc", &c.memPerc},
                           {"HCUPerc", &c.hcuPerc}}) {
    auto at = column(key);
    if (!at) return std::unexpected(at.error());
    *slot = *at;
  }
  c.mode = find(index, HeaderMap().at("Mode"));
  c.pwrCap = find(index, kPwrCapTitle);
  c.perf = find(index, HeaderMap().at("PerformanceLevel"));
  c.fan = find(index, kFanTitle);
  return c;
}

// The header is the first line whose first title names the devices: a tool may print other
// lines before it, such as an error about one query that reached the same pipe.
bool isHeader(const std::vector<std::string_view>& fields) {
  return !fields.empty() && (fields[0] == HeaderMap().at("Id") || fields[0] == kOlderIdTitle);
}

// A numeric cell: lower-cased first when `lower`, one trailing `unit` dropped. "N/A" (or a
// "not supported" that the row's reading made one field) is an unknown figure.
Result<std::optional<float>> cellNumber(std::string_view cell, char unit, bool lower) {
  if (IsUnknownMark(cell)) return std::nullopt;
  std::string s = lower ? AsciiLower(cell) : std::string(cell);
  if (!s.empty() && s.back() == unit) s.pop_back();
  auto f = ParseFloat32(s);
  if (!f) return std::unexpected(f.error());
  return FiniteFigure(s);
}

std::optional<std::string> cellText(std::string_view cell) {
  if (IsUnknownMark(cell)) return std::nullopt;
  return text::Sanitize(cell);
}

// Fills `rec` from the fields of one row; a numeric cell that is neither a number nor an
// unknown mark fails.
Result<void> readRow(const std::vector<std::string_view>& f, const Columns& c,
                     DCURunningInfo& rec) {
  struct Figure {
    size_t column;
    char unit;
    bool lower;
    std::optional<float> DCURunningInfo::*field;
  };
  std::vector<Figure> figures{{c.temp, 'c', true, &DCURunningInfo::Temp},
                              {c.avgPower, 'w', true, &DCURunningInfo::AvgPower},
                              {c.memPerc, '%', false, &DCURunningInfo::MemPerc},
                              {c.hcuPerc, '%', false, &DCURunningInfo::HCUPerc}};
  if (c.pwrCap) figures.push_back({*c.pwrCap, 'w', true, &DCURunningInfo::PwrCap});
  if (c.fan) figures.push_back({*c.fan, '%', false, &DCURunningInfo::Fan});
  for (const Figure& fig : figures) {
    auto n = cellNumber(f[fig.column], fig.unit, fig.lower);
    if (!n) return std::unexpected(n.error());
    rec.*fig.field = *n;
  }
  if (c.perf) rec.PerformanceLevel = cellText(f[*c.perf]);
  if (c.mode) rec.Mode = cellText(f[*c.mode]);
  return {};
}

}  // namespace

Result<std::map<int64_t, DCURunningInfo>> parseRunningInfo(std::string_view info) {
  auto patterns = GetPatterns();
  if (!patterns) return std::unexpected(patterns.error());
  const Patterns& p = **patterns;
  std::map<int64_t, DCURunningInfo> result;
  std::optional<Columns> columns;
  size_t fieldNum = 0;
  bool anyLine = false;
  for (std::string_view line : text::Split(TrimChar(TrimSpace(info), '\n'), '\n')) {
    if (!IsUsefulLine(p, line)) continue;
    anyLine = true;
    // Two-word cells become one field, so that the row keeps the header's field count.
    std::string joined(line);
    RE2::GlobalReplace(&joined, p.ReLowPower, "LowPower");
    RE2::GlobalReplace(&joined, p.ReNotSupported, "N/A");
    auto fields = Fields(TrimSpace(joined));
    if (!columns) {
      if (!isHeader(fields)) continue;
      auto found = findColumns(fields);
      if (!found) return std::unexpected(found.error());
      columns = *found;
      fieldNum = fields.size();
      continue;
    }
    if (fields.size() < fieldNum) continue;
    auto id = text::ParseInt64(fields[0]);
    if (!id) continue;
    DCURunningInfo rec;
    rec.Id = *id;
    if (auto ok = readRow(fields, *columns, rec); !ok) return std::unexpected(ok.error());
    result[*id] = std::move(rec);
  }
  if (anyLine && !columns) return std::unexpected("status table has no header line");
  return result;
}

Result<std::map<int64_t, DCURunningInfo>> GetRunningInfo(const RunOptions& options) {
  auto out = runTool({}, Streams::Merged, options);
  if (!out) return std::unexpected(out.error());
  return parseRunningInfo(*out);
}

}  // namespace kestu::gpu
