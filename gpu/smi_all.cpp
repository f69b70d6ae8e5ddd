#include <array>
#include <string>
#include <variant>

#include "gpu/hysmi.h"
#include "gpu/patterns.h"
#include "gpu/runner.h"
#include "gpu/textutil.h"
#include "lib/text/number.h"
#include "lib/text/sanitize.h"
#include "lib/text/split.h"

namespace kestu::gpu {

namespace {

using Groups = std::vector<std::string>;

// Where one row of the report goes, by the kind of conversion it needs.
using Target =
    std::variant<std::optional<std::string> SMIAllOutput::*, std::optional<float> SMIAllOutput::*,
                 std::optional<int64_t> SMIAllOutput::*, std::optional<ClockInfo> SMIAllOutput::*,
                 std::optional<PcieClockInfo> SMIAllOutput::*>;

struct Row {
  const Pattern Patterns::*pattern;
  std::vector<int> groups;  // the whole match first
  Target target;
};

const std::array<Row, 29>& rows() {
  static const std::array<Row, 29> table{{
      {&Patterns::ReDriId, {0, 1}, &SMIAllOutput::DeviceId},
      {&Patterns::ReVBIOSVersion, {0, 1}, &SMIAllOutput::VBIOSVersion},
      {&Patterns::ReTempEdge, {0, 1}, &SMIAllOutput::TempEdge},
      {&Patterns::ReTempJunction, {0, 1}, &SMIAllOutput::TempJunction},
      {&Patterns::ReTempMem, {0, 1}, &SMIAllOutput::TempMem},
      {&Patterns::ReTempCore, {0, 1}, &SMIAllOutput::TempCores},
      {&Patterns::ReFClk, {0, 1, 2}, &SMIAllOutput::FClock},
      {&Patterns::ReMClk, {0, 1, 2}, &SMIAllOutput::MClock},
      {&Patterns::ReSClk, {0, 1, 2}, &SMIAllOutput::SClock},
      {&Patterns::ReSOCClk, {0, 1, 2}, &SMIAllOutput::SOCClock},
      {&Patterns::RePCIClk, {0, 1, 2, 3, 4}, &SMIAllOutput::PCIEClock},
      {&Patterns::RePreLevel, {0, 1}, &SMIAllOutput::PerLevel},
      {&Patterns::ReMaxPwr, {0, 2}, &SMIAllOutput::MaxPwr},
      {&Patterns::ReAvgPwr, {0, 2}, &SMIAllOutput::AvgPwr},
      {&Patterns::ReHCUUsage, {0, 1}, &SMIAllOutput::HCUUsage},
      {&Patterns::ReHCUMemUsage, {0, 1}, &SMIAllOutput::HCUMemUsage},
      {&Patterns::ReHCUMemVendor, {0, 1}, &SMIAllOutput::HCUMemVendor},
      {&Patterns::RePCIeRelay, {0, 1}, &SMIAllOutput::PCIERelayCount},
      {&Patterns::ReSerialNum, {0, 1}, &SMIAllOutput::SerialNumber},
      {&Patterns::ReVoltage, {0, 2}, &SMIAllOutput::Voltage},
      {&Patterns::RePCIBus, {0, 1}, &SMIAllOutput::PCIBus},
      {&Patterns::ReMECFWVersion, {0, 1}, &SMIAllOutput::MECFWVersion},
      {&Patterns::ReMEC2FWVersion, {0, 1}, &SMIAllOutput::MEC2FWVersion},
      {&Patterns::ReRLCFWVersion, {0, 1}, &SMIAllOutput::RLCFWVersion},
      {&Patterns::ReSDMAFWVersion, {0, 1}, &SMIAllOutput::SDMAVersion},
      {&Patterns::ReSDMA2FWVersion, {0, 1}, &SMIAllOutput::SDMA2Version},
      {&Patterns::ReSMCFWVersion, {0, 1}, &SMIAllOutput::SMCVersion},
      {&Patterns::ReCardSerial, {0, 1}, &SMIAllOutput::CardSeries},
      {&Patterns::ReCardVendor, {0, 1}, &SMIAllOutput::CardVendor},
  }};
  return table;
}

std::optional<int64_t> integer(std::string_view s) {
  auto n = text::ParseInt64(s);
  return n ? std::optional(*n) : std::nullopt;
}

std::string cleanText(std::string_view s) { return text::Sanitize(TrimSpace(s)); }

// A value printed in place of the figure ("Card Series: N/A") leaves the field unknown. The
// value is what follows the line's first ":": no item name holds one.
bool valueIsUnknown(std::string_view line) {
  size_t colon = line.find(':');
  return colon != std::string_view::npos && IsUnknownMark(line.substr(colon + 1));
}

// `g` holds the whole line first, then the row's groups.
void fill(SMIAllOutput& rec, const Target& target, const Groups& g) {
  struct Filler {
    SMIAllOutput& rec;
    const Groups& g;
    void operator()(std::optional<std::string> SMIAllOutput::*f) const {
      if (!g[1].empty()) rec.*f = text::Sanitize(g[1]);
    }
    void operator()(std::optional<float> SMIAllOutput::*f) const {
      rec.*f = FiniteFigure(TrimSpace(g[1]));
    }
    void operator()(std::optional<int64_t> SMIAllOutput::*f) const { rec.*f = integer(g[1]); }
    void operator()(std::optional<ClockInfo> SMIAllOutput::*f) const {
      rec.*f = ClockInfo{integer(g[1]), cleanText(g[2])};
    }
    void operator()(std::optional<PcieClockInfo> SMIAllOutput::*f) const {
      rec.*f = PcieClockInfo{integer(g[1]), cleanText(g[4]), cleanText(g[2]), cleanText(g[3])};
    }
  };
  if (valueIsUnknown(g[0])) return;
  std::visit(Filler{rec, g}, target);
}

// Whether every match of `reg` begins at the start of a line: its pattern opens with a
// multi-line "^" that no alternation can bypass (a pattern holding any "|" does not count).
bool matchesOnlyAtLineStarts(const re2::RE2& reg) {
  const std::string& pattern = reg.pattern();
  return pattern.starts_with("(?mi)^") && pattern.find('|') == std::string::npos;
}

// The leftmost match of `reg` in `s`, its groups in `match`. Where a match can only begin at a
// line start, an anchored attempt at each line start in turn finds that same match: the first
// start that matches is the leftmost, and the match found there is the one a search of the
// whole text prefers. An anchored attempt with groups needs none of the search automata that an
// unanchored one builds and keeps for good (a forward and a reverse one per pattern), which for
// the full report's patterns cost more memory than all the program's data, and fails at once on
// a line that starts with another word.
bool firstMatch(const re2::RE2& reg, std::string_view s, std::vector<re2::StringPiece>& match) {
  const int n = static_cast<int>(match.size());
  if (!matchesOnlyAtLineStarts(reg))
    return reg.Match(s, 0, s.size(), RE2::UNANCHORED, match.data(), n);
  for (size_t start = 0;;) {
    if (reg.Match(s, start, s.size(), RE2::ANCHOR_START, match.data(), n)) return true;
    size_t newline = s.find('\n', start);
    if (newline == std::string_view::npos) return false;
    start = newline + 1;
  }
}

}  // namespace

std::optional<std::vector<std::string>> regMatch(const re2::RE2& reg, std::string_view s,
                                                 const std::vector<int>& index) {
  const int groups = reg.NumberOfCapturingGroups();
  for (int i : index) {
    if (i < 0 || i > groups) return std::nullopt;
  }
  std::vector<re2::StringPiece> match(static_cast<size_t>(groups) + 1);
  if (!firstMatch(reg, s, match)) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(index.size());
  for (int i : index) texts.emplace_back(std::string_view(match[static_cast<size_t>(i)]));
  return texts;
}

std::optional<SMIAllOutput> parseSMIAllOutput(int64_t id, std::string_view str) {
  auto patterns = GetPatterns();
  if (TrimSpace(str).empty() || !patterns) return std::nullopt;
  SMIAllOutput rec;
  rec.Id = id;
  for (const Row& row : rows()) {
    const RE2& re = (*patterns)->*row.pattern;
    if (auto groups = regMatch(re, str, row.groups)) fill(rec, row.target, *groups);
  }
  return rec;
}

Result<std::map<int64_t, SMIAllOutput>> parseSMIAllReport(std::string_view output) {
  auto patterns = GetPatterns();
  if (!patterns) return std::unexpected(patterns.error());
  const Patterns& p = **patterns;
  std::map<int64_t, std::vector<std::string>> linesById;
  for (std::string_view line : text::Split(TrimChar(TrimSpace(output), '\n'), '\n')) {
    if (!IsUsefulLine(p, line) || !RE2::PartialMatch(line, p.ReInfoHeader)) continue;
    std::string cleaned(line);
    for (char& c : cleaned) c = c == '\t' ? ' ' : c;
    std::string number, rest;
    if (!RE2::PartialMatch(TrimSpace(cleaned), p.ReInfoHeader, &number, &rest)) continue;
    auto id = text::ParseInt64(number);
    if (!id) return std::unexpected(id.error());
    linesById[*id].push_back(std::move(rest));
  }
  std::map<int64_t, SMIAllOutput> result;
  for (const auto& [id, lines] : linesById) {
    if (auto rec = parseSMIAllOutput(id, Join(lines, '\n'))) result[rec->Id] = std::move(*rec);
  }
  return result;
}

Result<std::map<int64_t, SMIAllOutput>> GetSMIAllOutput(const RunOptions& options) {
  auto out = runTool({"-a"}, Streams::Merged, options);
  if (!out) return std::unexpected(out.error());
  return parseSMIAllReport(*out);
}

}  // namespace kestu::gpu
