#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "gpu/hysmi.h"
#include "gpu/patterns.h"
#include "gpu/runner.h"
#include "gpu/textutil.h"
#include "lib/text/number.h"
#include "lib/text/sanitize.h"
#include "lib/text/split.h"

namespace kestu::gpu {

namespace {

constexpr std::string_view kPid = "PID";
constexpr std::string_view kPASId = "PASID";
constexpr std::string_view kHCUNode = "HCU Node(Include CPU sort)";
constexpr std::string_view kHCUIndex = "HCU Index";
constexpr std::string_view kGPUID = "GPUID";
constexpr std::string_view kPCIBus = "PCI BUS";
constexpr std::string_view kVRamUsed = "VRAM USED(MiB)";
constexpr std::string_view kVRamPercent = "VRAM USED(%)";
constexpr std::string_view kSDMAUsed = "SDMA USED";

// The keys of a process's block, "PID" first; a block holds one value per key.
constexpr std::array<std::string_view, 9> kBlockKeys{
    kPid, kPASId, kHCUNode, kHCUIndex, kGPUID, kPCIBus, kVRamUsed, kVRamPercent, kSDMAUsed};

using Block = std::array<std::string_view, kBlockKeys.size()>;

std::string_view valueOf(const Block& b, std::string_view key) {
  auto it = std::find(kBlockKeys.begin(), kBlockKeys.end(), key);
  return b[static_cast<size_t>(it - kBlockKeys.begin())];
}

// The blocks of key/value lines, one per "PID" line, and what else the listing held.
struct Listing {
  std::vector<Block> blocks;
  bool heading = false;  // the tool's heading, or its line for a listing without processes
  bool anyLine = false;  // a line other than a blank or a banner
};

// Whether `line` holds "KFD" in any case, as both of the listing's own lines do: the patterns
// are tried on those lines only, not on each of every process's key lines.
bool namesKfd(std::string_view line) {
  for (size_t i = 0; i + 3 <= line.size(); ++i) {
    if ((line[i] | 0x20) == 'k' && (line[i + 1] | 0x20) == 'f' && (line[i + 2] | 0x20) == 'd')
      return true;
  }
  return false;
}

// Keys before the first "PID" line belong to no process and are dropped.
Listing readBlocks(const Patterns& p, std::string_view s) {
  Listing listing;
  std::vector<Block>& blocks = listing.blocks;
  for (std::string_view raw : text::Split(TrimChar(s, '\n'), '\n')) {
    if (!IsUsefulLine(p, raw)) continue;
    listing.anyLine = true;
    std::string_view line = TrimSpace(raw);
    if (namesKfd(line) &&
        (RE2::FullMatch(line, p.ReKfdHeading) || RE2::FullMatch(line, p.ReNoKfdPids))) {
      listing.heading = true;
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    auto known = std::find(kBlockKeys.begin(), kBlockKeys.end(), key);
    if (known == kBlockKeys.end()) continue;
    std::string_view value = TrimSpace(line.substr(colon + 1));
    if (known == kBlockKeys.begin()) {
      blocks.emplace_back()[0] = value;
    } else if (!blocks.empty()) {
      blocks.back()[static_cast<size_t>(known - kBlockKeys.begin())] = value;
    }
  }
  return listing;
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view skipJsonSpace(std::string_view s) {
  while (!s.empty() && isJsonSpace(s.front())) s.remove_prefix(1);
  return s;
}

// The list the tool prints for every process, ['0'] or ["0", "1"]: quoted plain ASCII without
// escapes. Anything else (escapes, other bytes, other values) is left to the JSON reader.
std::optional<std::vector<std::string>> decodePlainList(std::string_view s) {
  s = skipJsonSpace(s);
  if (!s.starts_with('[')) return std::nullopt;
  s = skipJsonSpace(s.substr(1));
  std::vector<std::string> texts;
  if (s.starts_with(']'))
    return skipJsonSpace(s.substr(1)).empty() ? std::optional(texts) : std::nullopt;
  for (;;) {
    if (!s.starts_with('\'') && !s.starts_with('"')) return std::nullopt;
    size_t end = 1;
    while (end < s.size() && s[end] != '\'' && s[end] != '"') {
      const auto c = static_cast<unsigned char>(s[end]);
      if (c < 0x20 || c >= 0x7f || c == '\\') return std::nullopt;
      ++end;
    }
    if (end >= s.size()) return std::nullopt;
    texts.emplace_back(s.substr(1, end - 1));
    s = skipJsonSpace(s.substr(end + 1));
    if (s.starts_with(']'))
      return skipJsonSpace(s.substr(1)).empty() ? std::optional(texts) : std::nullopt;
    if (!s.starts_with(',')) return std::nullopt;
    s = skipJsonSpace(s.substr(1));
  }
}

// A bracketed list of quoted texts, either quote; anything else decodes to no texts.
std::vector<std::string> decodeList(std::string_view value) {
  if (auto plain = decodePlainList(value)) return std::move(*plain);
  std::string json(value);
  std::replace(json.begin(), json.end(), '\'', '"');
  auto parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  std::vector<std::string> texts;
  if (!parsed.is_array()) return texts;
  texts.reserve(parsed.size());
  for (const auto& element : parsed) {
    texts.push_back(element.is_string() ? text::Sanitize(element.get_ref<const std::string&>())
                                        : "");
  }
  return texts;
}

// An unsigned figure; "N/A" (or "not supported") is unknown, any other text fails.
Result<std::optional<uint64_t>> unsignedFigure(std::string_view value) {
  if (IsUnknownMark(value)) return std::nullopt;
  auto n = text::ParseUint64(value);
  if (!n) return std::unexpected(n.error());
  return *n;
}

Result<std::optional<int64_t>> signedFigure(std::string_view value) {
  if (IsUnknownMark(value)) return std::nullopt;
  auto n = text::ParseInt64(value);
  if (!n) return std::unexpected(n.error());
  return *n;
}

// The record of one block, or none when the block names no process this host can have: an
// unknown pid, or one beyond the range of pids (cutting it would name another process).
Result<std::optional<DCUPidInfo>> buildRecord(const Block& b, DCUPidInfo rec) {
  auto pid = unsignedFigure(valueOf(b, kPid));
  if (!pid) return std::unexpected(pid.error());
  auto pasid = unsignedFigure(valueOf(b, kPASId));
  if (!pasid) return std::unexpected(pasid.error());
  auto vram = unsignedFigure(valueOf(b, kVRamUsed));
  if (!vram) return std::unexpected(vram.error());
  std::string_view percent = valueOf(b, kVRamPercent);
  std::optional<int64_t> vramPercent;
  if (!percent.empty() && percent != "inf") {
    auto p = signedFigure(percent);
    if (!p) return std::unexpected(p.error());
    vramPercent = *p;
  }
  auto sdma = signedFigure(valueOf(b, kSDMAUsed));
  if (!sdma) return std::unexpected(sdma.error());
  if (!*pid || **pid > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
  rec.Pid = static_cast<int32_t>(**pid);
  rec.PASId = *pasid;
  if (*vram) rec.VRamUsed = utils::MemorySize{**vram, utils::StorageCapacityUnit::MiB};
  rec.VRamUsedPercent = vramPercent;
  rec.SDMAUsed = *sdma;
  return rec;
}

std::optional<int64_t> sortKey(const DCUPidInfo& rec) {
  if (rec.HCUIndex.empty()) return std::nullopt;
  auto n = text::ParseInt64(rec.HCUIndex[0]);
  return n ? std::optional<int64_t>(*n) : std::nullopt;
}

// Ascending by the first device index; records without a readable one go last, in list order.
void sortByDevice(std::vector<DCUPidInfo>& list) {
  std::vector<std::pair<std::optional<int64_t>, DCUPidInfo>> keyed;
  keyed.reserve(list.size());
  for (auto& rec : list) keyed.emplace_back(sortKey(rec), std::move(rec));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first.has_value() && (!b.first.has_value() || *a.first < *b.first);
  });
  for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(keyed[i].second);
}

}  // namespace

Result<std::vector<DCUPidInfo>> parseDCUPidInfo(std::string_view s) {
  auto patterns = GetPatterns();
  if (!patterns) return std::unexpected(patterns.error());
  const Patterns& p = **patterns;
  std::vector<DCUPidInfo> list;
  const Listing listing = readBlocks(p, s);
  for (const Block& b : listing.blocks) {
    DCUPidInfo rec;
    rec.HCUNode = decodeList(valueOf(b, kHCUNode));
    rec.HCUIndex = decodeList(valueOf(b, kHCUIndex));
    rec.GPUID = decodeList(valueOf(b, kGPUID));
    rec.PCIBus = decodeList(valueOf(b, kPCIBus));
    if (rec.PCIBus.empty()) continue;
    auto built = buildRecord(b, std::move(rec));
    if (!built) return std::unexpected(built.error());
    if (*built) list.push_back(std::move(**built));
  }
  // A tool prints its heading, its line for no processes, or process blocks. Text with none of
  // them is no listing: taken as one, it would say that no process holds a device.
  if (listing.anyLine && !listing.heading && list.empty())
    return std::unexpected("unrecognised output");
  sortByDevice(list);
  return list;
}

Result<std::vector<DCUPidInfo>> GetDCUPidInfo(const RunOptions& options) {
  auto out = runTool({"--showpids"}, Streams::StdoutOnly, options);
  if (!out) return std::unexpected(out.error());
  return parseDCUPidInfo(*out);
}

}  // namespace kestu::gpu
