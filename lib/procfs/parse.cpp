#include "lib/procfs/parse.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

#include "lib/text/space.h"
#include "lib/text/split.h"

namespace procfs {
namespace {

template <typename T>
std::optional<T> toNumber(std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::expected<LoadAverages, std::string> ParseLoadAvg(std::string_view text) {
  auto f = text::AsciiFields(text);
  if (f.size() < 3) return std::unexpected("loadavg: fewer than three fields");
  auto l1 = toNumber<double>(f[0]);
  auto l5 = toNumber<double>(f[1]);
  auto l15 = toNumber<double>(f[2]);
  // from_chars also reads "nan", "inf" and negative numbers, which no load average is.
  auto sound = [](std::optional<double> v) { return v && std::isfinite(*v) && *v >= 0; };
  if (!sound(l1) || !sound(l5) || !sound(l15))
    return std::unexpected("loadavg: malformed load average");
  return LoadAverages{*l1, *l5, *l15};
}

std::expected<CPUTimes, std::string> ParseCPUTimes(std::string_view text, long clockTicks) {
  if (clockTicks <= 0) return std::unexpected("stat: invalid clock tick rate");
  std::optional<std::string_view> cpuLine;
  text::ForEachPiece(text, '\n', [&](std::string_view line) {
    if (!cpuLine && line.starts_with("cpu ")) cpuLine = line;
  });
  if (!cpuLine) return std::unexpected("stat: no aggregate cpu line");
  auto f = text::AsciiFields(*cpuLine);
  // Older kernels stop after idle, iowait or steal; the missing categories are zero.
  if (f.size() < 5) return std::unexpected("stat: cpu line has too few fields");
  double values[10] = {};
  for (size_t i = 1; i < f.size() && i <= 10; ++i) {
    auto v = toNumber<uint64_t>(f[i]);
    if (!v) return std::unexpected("stat: malformed cpu time \"" + std::string(f[i]) + "\"");
    values[i - 1] = static_cast<double>(*v) / static_cast<double>(clockTicks);
  }
  return CPUTimes{values[0], values[1], values[2], values[3], values[4],
                  values[5], values[6], values[7], values[8], values[9]};
}

std::expected<int64_t, std::string> ParseBootTime(std::string_view text) {
  std::optional<int64_t> btime;
  text::ForEachPiece(text, '\n', [&](std::string_view line) {
    if (btime || !line.starts_with("btime")) return;
    auto f = text::AsciiFields(line);
    if (f.size() == 2 && f[0] == "btime") btime = toNumber<int64_t>(f[1]);
  });
  if (!btime) return std::unexpected("stat: no btime line");
  return *btime;
}

std::expected<MemInfo, std::string> ParseMemInfo(std::string_view text) {
  std::map<std::string_view, uint64_t> kib;
  text::ForEachPiece(text, '\n', [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    auto f = text::AsciiFields(line.substr(colon + 1));
    if (f.empty()) return;
    // A count too large to be held in bytes is as malformed as one that is not a number.
    auto v = toNumber<uint64_t>(f[0]);
    if (v && *v <= UINT64_MAX / 1024) kib[line.substr(0, colon)] = *v;
  });
  auto get = [&](std::string_view key) -> std::optional<uint64_t> {
    auto it = kib.find(key);
    if (it == kib.end()) return std::nullopt;
    return it->second;
  };
  auto total = get("MemTotal");
  if (!total) return std::unexpected("meminfo: no MemTotal line");
  std::optional<uint64_t> available = get("MemAvailable");
  if (!available) {
    uint64_t free = get("MemFree").value_or(0);
    auto activeFile = get("Active(file)");
    auto inactiveFile = get("Inactive(file)");
    if (activeFile && inactiveFile) {
      available = free + *activeFile + *inactiveFile + get("SReclaimable").value_or(0);
    } else {
      available = free + get("Buffers").value_or(0) + get("Cached").value_or(0);
    }
  }
  if (*available > *total) available = total;
  return MemInfo{*total * 1024, *available * 1024};
}

std::expected<ProcStat, std::string> ParseProcStat(std::string_view text) {
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::unexpected("stat: no command name in parentheses");
  }
  // Field 3 (state) is the first after the name; field n sits at index n - 3.
  auto f = text::AsciiFields(text.substr(close + 1));
  if (f.size() < 22) return std::unexpected("stat: too few fields");
  ProcStat st;
  st.Comm = std::string(text.substr(open + 1, close - open - 1));
  st.State = f[0].size() == 1 ? f[0][0] : '?';
  auto ppid = toNumber<int64_t>(f[1]);
  auto utime = toNumber<uint64_t>(f[11]);
  auto stime = toNumber<uint64_t>(f[12]);
  auto start = toNumber<uint64_t>(f[19]);
  auto rss = toNumber<int64_t>(f[21]);
  if (!ppid || !utime || !stime || !start || !rss) return std::unexpected("stat: malformed field");
  st.Ppid = *ppid;
  st.Utime = *utime;
  st.Stime = *stime;
  st.Starttime = *start;
  st.RssPages = *rss;
  return st;
}

ProcStatus ParseProcStatus(std::string_view text) {
  ProcStatus st;
  text::ForEachPiece(text, '\n', [&](std::string_view line) {
    if (line.starts_with("Uid:")) {
      auto f = text::AsciiFields(line.substr(4));
      if (!f.empty()) st.RealUid = toNumber<uint32_t>(f[0]);
    } else if (line.starts_with("VmRSS:")) {
      auto f = text::AsciiFields(line.substr(6));
      if (!f.empty()) {
        if (auto v = toNumber<uint64_t>(f[0])) st.VmRSSBytes = *v * 1024;
      }
    }
  });
  return st;
}

std::vector<std::string> ParseCmdline(std::string_view text) {
  std::vector<std::string> args;
  while (!text.empty()) {
    size_t nul = text.find('\0');
    std::string_view arg = text.substr(0, nul);
    if (!arg.empty()) args.emplace_back(arg);
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
  return args;
}

std::string JoinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace procfs
