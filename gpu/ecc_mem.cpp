#include <algorithm>
#include <string>

#include "gpu/hysmi.h"
#include "gpu/patterns.h"
#include "gpu/runner.h"
#include "gpu/textutil.h"
#include "lib/text/number.h"
#include "lib/text/split.h"

namespace kestu::gpu {

namespace {

// The device number and the rest of each useful tagged line; a number that does not convert
// fails the whole output.
template <typename OnLine>
Result<void> forEachTaggedLine(const Patterns& p, std::string_view str, OnLine onLine) {
  for (std::string_view line : text::Split(str, '\n')) {
    if (!IsUsefulLine(p, line)) continue;
    re2::StringPiece number, rest;
    if (!RE2::PartialMatch(line, p.ReInfoHeader, &number, &rest)) continue;
    // The pattern admits only digits, so what can fail here is a number beyond int64, such as
    // 9223372036854775808.
    auto id = text::ParseInt64(number);
    if (!id) return std::unexpected(id.error());
    if (auto ok = onLine(*id, rest); !ok) return ok;
  }
  return {};
}

// One memory figure of a line: its unit and count. A line whose figure is printed as "N/A"
// (or "not supported") leaves the amount unknown.
Result<std::optional<utils::MemorySize>> memoryFigure(const RE2& re, std::string_view rest) {
  re2::StringPiece unitText, count;
  if (!RE2::PartialMatch(rest, re, &unitText, &count)) return std::nullopt;
  // The pattern also matches with no digits, so the text after the last colon decides: "N/A" is
  // unknown, while nothing at all goes on to ParseInt64 and fails.
  if (count.empty()) {
    size_t colon = rest.rfind(':');
    if (colon != std::string_view::npos && IsUnknownMark(rest.substr(colon + 1)))
      return std::nullopt;
  }
  auto unit = utils::ParseUnit(unitText);
  if (!unit) return std::unexpected(unit.error());
  auto n = text::ParseInt64(count);
  if (!n) return std::unexpected(n.error());
  return utils::MemorySize{static_cast<uint64_t>(*n), *unit};
}

Result<std::string> runTrimmed(const std::vector<std::string>& args, const RunOptions& options) {
  auto out = runTool(args, Streams::StdoutOnly, options);
  if (!out) return std::unexpected(out.error());
  return std::string(TrimSpace(TrimChar(*out, '\n')));
}

}  // namespace

Result<std::map<int64_t, bool>> parseEccInfo(std::string_view str) {
  auto patterns = GetPatterns();
  if (!patterns) return std::unexpected(patterns.error());
  const Patterns& p = **patterns;
  std::map<int64_t, bool> result;
  auto ok = forEachTaggedLine(p, str, [&](int64_t id, std::string_view rest) -> Result<void> {
    // Assigned on each tagged line, so the last one of a device decides, and a text such as
    // "enabled" counts as off.
    result[id] = RE2::PartialMatch(rest, p.ReEccOn);
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return result;
}

Result<std::map<int64_t, DCUMemInfo>> parseDCUMemInfo(std::string_view str) {
  auto patterns = GetPatterns();
  if (!patterns) return std::unexpected(patterns.error());
  const Patterns& p = **patterns;
  std::map<int64_t, DCUMemInfo> result;
  bool memoryLine = false;  // a tagged line with a memory figure, known or not
  auto ok = forEachTaggedLine(p, str, [&](int64_t id, std::string_view rest) -> Result<void> {
    auto [entry, created] = result.try_emplace(id);
    if (created) entry->second.Id = id;
    memoryLine = memoryLine || RE2::PartialMatch(rest, p.ReVramTotal) ||
                 RE2::PartialMatch(rest, p.ReVramUsed);
    auto total = memoryFigure(p.ReVramTotal, rest);
    if (!total) return std::unexpected(total.error());
    if (*total) entry->second.Total = **total;
    auto used = memoryFigure(p.ReVramUsed, rest);
    if (!used) return std::unexpected(used.error());
    if (*used) entry->second.Used = **used;
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  // A report gives each device's memory on tagged lines. Text with no such line, and more than
  // banners, is no report: taken as one, it would say that no device has memory.
  if (!memoryLine && std::ranges::any_of(text::Split(str, '\n'), [&](std::string_view line) {
        return IsUsefulLine(p, line);
      }))
    return std::unexpected("unrecognised output");
  return result;
}

Result<std::map<int64_t, bool>> GetEccInfo(const RunOptions& options) {
  auto out = runTrimmed({"--showecc"}, options);
  if (!out) return std::unexpected(out.error());
  return parseEccInfo(*out);
}

Result<std::map<int64_t, DCUMemInfo>> GetDCUMemInfo(const RunOptions& options) {
  auto out = runTrimmed({"--showmeminfo", "vram"}, options);
  if (!out) return std::unexpected(out.error());
  return parseDCUMemInfo(*out);
}

}  // namespace kestu::gpu
