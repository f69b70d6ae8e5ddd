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
using Target = std::variant<std::string SMIAllOutput::*, float SMIAllOutput::*,
                            int64_t SMIAllOutput::*, std::optional<ClockInfo> SMIAllOutput::*,
                            std::optional<PcieClockInfo> SMIAllOutput::*>;

struct Row {
  const RE2* const* pattern;  // the pattern is compiled by Init(), after this table exists
  std::vector<int> groups;
  Target target;
};

const std::array<Row, 29>& rows() {
  static const std::array<Row, 29> table{{
      {&ReDriId, {1}, &SMIAllOutput::DeviceId},
      {&ReVBIOSVersion, {1}, &SMIAllOutput::VBIOSVersion},
      {&ReTempEdge, {1}, &SMIAllOutput::TempEdge},
      {&ReTempJunction, {1}, &SMIAllOutput::TempJunction},
      {&ReTempMem, {1}, &SMIAllOutput::TempMem},
      {&ReTempCore, {1}, &SMIAllOutput::TempCores},
      {&ReFClk, {1, 2}, &SMIAllOutput::FClock},
      {&ReMClk, {1, 2}, &SMIAllOutput::MClock},
      {&ReSClk, {1, 2}, &SMIAllOutput::SClock},
      {&ReSOCClk, {1, 2}, &SMIAllOutput::SOCClock},
      {&RePCIClk, {1, 2, 3, 4}, &SMIAllOutput::PCIEClock},
      {&RePreLevel, {1}, &SMIAllOutput::PerLevel},
      {&ReMaxPwr, {2}, &SMIAllOutput::MaxPwr},
      {&ReAvgPwr, {2}, &SMIAllOutput::AvgPwr},
      {&ReHCUUsage, {1}, &SMIAllOutput::HCUUsage},
      {&ReHCUMemUsage, {1}, &SMIAllOutput::HCUMemUsage},
      {&ReHCUMemVendor, {1}, &SMIAllOutput::HCUMemVendor},
      {&RePCIeRelay, {1}, &SMIAllOutput::PCIERelayCount},
      {&ReSerialNum, {1}, &SMIAllOutput::SerialNumber},
      {&ReVoltage, {2}, &SMIAllOutput::Voltage},
      {&RePCIBus, {1}, &SMIAllOutput::PCIBus},
      {&ReMECFWVersion, {1}, &SMIAllOutput::MECFWVersion},
      {&ReMEC2FWVersion, {1}, &SMIAllOutput::MEC2FWVersion},
      {&ReRLCFWVersion, {1}, &SMIAllOutput::RLCFWVersion},
      {&ReSDMAFWVersion, {1}, &SMIAllOutput::SDMAVersion},
      {&ReSDMA2FWVersion, {1}, &SMIAllOutput::SDMA2Version},
      {&ReSMCFWVersion, {1}, &SMIAllOutput::SMCVersion},
      {&ReCardSerial, {1}, &SMIAllOutput::CardSeries},
      {&ReCardVendor, {1}, &SMIAllOutput::CardVendor},
  }};
  return table;
}

int64_t intOrZero(std::string_view s) { return text::ParseInt64(s).value_or(0); }

std::string cleanText(std::string_view s) { return text::Sanitize(TrimSpace(s)); }

void fill(SMIAllOutput& rec, const Target& target, const Groups& g) {
  struct Filler {
    SMIAllOutput& rec;
    const Groups& g;
    void operator()(std::string SMIAllOutput::*f) const { rec.*f = text::Sanitize(g[0]); }
    void operator()(float SMIAllOutput::*f) const {
      rec.*f = ParseFloat32(TrimSpace(g[0])).value_or(0);
    }
    void operator()(int64_t SMIAllOutput::*f) const { rec.*f = intOrZero(g[0]); }
    void operator()(std::optional<ClockInfo> SMIAllOutput::*f) const {
      rec.*f = ClockInfo{intOrZero(g[0]), cleanText(g[1])};
    }
    void operator()(std::optional<PcieClockInfo> SMIAllOutput::*f) const {
      rec.*f = PcieClockInfo{intOrZero(g[0]), cleanText(g[3]), cleanText(g[1]), cleanText(g[2])};
    }
  };
  std::visit(Filler{rec, g}, target);
}

}  // namespace

std::optional<std::vector<std::string>> regMatch(const re2::RE2& reg, std::string_view s,
                                                 const std::vector<int>& index) {
  const int groups = reg.NumberOfCapturingGroups();
  for (int i : index) {
    if (i < 0 || i > groups) return std::nullopt;
  }
  std::vector<re2::StringPiece> match(static_cast<size_t>(groups) + 1);
  if (!reg.Match(s, 0, s.size(), RE2::UNANCHORED, match.data(), static_cast<int>(match.size()))) {
    return std::nullopt;
  }
  std::vector<std::string> texts;
  texts.reserve(index.size());
  for (int i : index) texts.emplace_back(std::string_view(match[static_cast<size_t>(i)]));
  return texts;
}

std::optional<SMIAllOutput> parseSMIAllOutput(int64_t id, std::string_view str) {
  if (TrimSpace(str).empty() || !patternsReady()) return std::nullopt;
  SMIAllOutput rec;
  rec.Id = id;
  for (const Row& row : rows()) {
    if (auto groups = regMatch(**row.pattern, str, row.groups)) fill(rec, row.target, *groups);
  }
  return rec;
}

Result<std::map<int64_t, SMIAllOutput>> parseSMIAllReport(std::string_view output) {
  if (!patternsReady())
    return std::unexpected("gpu: patterns not compiled; call gpu::Init() first");
  std::map<int64_t, std::vector<std::string>> linesById;
  for (std::string_view line : text::Split(TrimChar(TrimSpace(output), '\n'), '\n')) {
    if (!IsUsefulLine(line) || !RE2::PartialMatch(line, *ReInfoHeader)) continue;
    std::string cleaned(line);
    for (char& c : cleaned) c = c == '\t' ? ' ' : c;
    std::string number, rest;
    if (!RE2::PartialMatch(TrimSpace(cleaned), *ReInfoHeader, &number, &rest)) continue;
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
