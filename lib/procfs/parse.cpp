/*
 * Parses the text of proc files into plain structs without doing any I/O. Most parsers cut the
 * text into lines or whitespace fields and convert numbers through ToNumber, which accepts a field
 * whole or not at all. Where a required value is missing or malformed the result is an error
 * naming the file; ParseProcStatus leaves the field empty instead, and the command line helpers
 * cannot fail. The parsers share no state, so they may be called in any order.
 */
#include "lib/procfs/parse.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

#include "lib/text/space.h"
#include "lib/text/split.h"

namespace kestu::procfs {
namespace {

// Requires the number to fill the whole of `s`: "12x", an empty string and an out-of-range value
// all give nullopt, as does a minus sign when T is unsigned.
template <typename T>
std::optional<T> ToNumber(std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::expected<LoadAverages, std::string> ParseLoadAvg(std::string_view text) {
  auto f = text::AsciiFields(text);
  if (f.size() < 3) return std::unexpected("loadavg: fewer than three fields");
  auto l1 = ToNumber<double>(f[0]);
  auto l5 = ToNumber<double>(f[1]);
  auto l15 = ToNumber<double>(f[2]);
  // from_chars also reads "nan", "inf" and negative numbers, which no load average is.
  auto sound = [](std::optional<double> v) { return v && std::isfinite(*v) && *v >= 0; };
  if (!sound(l1) || !sound(l5) || !sound(l15))
    return std::unexpected("loadavg: malformed load average");
  return LoadAverages{*l1, *l5, *l15};
}

std::expected<CPUTimes, std::string> ParseCPUTimes(std::string_view text, long clock_ticks) {
  if (clock_ticks <= 0) return std::unexpected("stat: invalid clock tick rate");
  std::optional<std::string_view> cpu_line;
  text::ForEachPiece(text, '\n', [&](std::string_view line) {
    // The trailing space keeps "cpu0" and its siblings out; the first match wins.
    if (!cpu_line && line.starts_with("cpu ")) cpu_line = line;
  });
  if (!cpu_line) return std::unexpected("stat: no aggregate cpu line");
  auto f = text::AsciiFields(*cpu_line);
  // Older kernels stop after idle, iowait or steal; the missing categories are zero.
  if (f.size() < 5) return std::unexpected("stat: cpu line has too few fields");
  double values[10] = {};
  // f[0] is the label "cpu", so field i goes to values[i - 1]. Fields past the tenth time are
  // ignored, which also keeps the index inside the array.
  for (size_t i = 1; i < f.size() && i <= 10; ++i) {
    auto v = ToNumber<uint64_t>(f[i]);
    if (!v) return std::unexpected("stat: malformed cpu time \"" + std::string(f[i]) + "\"");
    // Ticks become seconds: 20 ticks at 100 per second are 0.2.
    values[i - 1] = static_cast<double>(*v) / static_cast<double>(clock_ticks);
  }
  return CPUTimes{values[0], values[1], values[2], values[3], values[4],
                  values[5], values[6], values[7], values[8], values[9]};
}

std::expected<int64_t, std::string> ParseBootTime(std::string_view text) {
  std::optional<int64_t> btime;
  text::ForEachPiece(text, '\n', [&](std::string_view line) {
    if (btime || !line.starts_with("btime")) return;
    auto f = text::AsciiFields(line);
    // The prefix test above also lets "btimex" through, so the first field is compared whole. A
    // malformed number leaves btime empty, and a later line may still supply it.
    if (f.size() == 2 && f[0] == "btime") btime = ToNumber<int64_t>(f[1]);
  });
  if (!btime) return std::unexpected("stat: no btime line");
  return *btime;
}

std::expected<MemInfo, std::string> ParseMemInfo(std::string_view text) {
  // The keys are views into `text`, which outlives the map; nothing is copied.
  std::map<std::string_view, uint64_t> kib;
  text::ForEachPiece(text, '\n', [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    auto f = text::AsciiFields(line.substr(colon + 1));
    if (f.empty()) return;
    // A count too large to be held in bytes is as malformed as one that is not a number.
    auto v = ToNumber<uint64_t>(f[0]);
    // A rejected count is not stored, so its key looks missing to the lookups below. A repeated
    // key keeps its last accepted value.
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
    auto active_file = get("Active(file)");
    auto inactive_file = get("Inactive(file)");
    // Both file lists are needed for this estimate: with 100 free, 200 active, 50 inactive and 25
    // reclaimable it gives 375 KiB. With either one missing, Buffers and Cached stand in for them.
    if (active_file && inactive_file) {
      available = free + *active_file + *inactive_file + get("SReclaimable").value_or(0);
    } else {
      available = free + get("Buffers").value_or(0) + get("Cached").value_or(0);
    }
  }
  // Keeps available within total, for a reported value as well as an estimated one. Stored counts
  // are below 2^54, so the sums of up to four cannot wrap, and after this cap the multiplication
  // by 1024 fits too.
  if (*available > *total) available = total;
  return MemInfo{*total * 1024, *available * 1024};
}

std::expected<ProcStat, std::string> ParseProcStat(std::string_view text) {
  // Pairing the first "(" with the last ")" recovers names that hold parentheses: "4242 (a) (b) S
  // 1" yields the name "a) (b".
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::unexpected("stat: no command name in parentheses");
  }
  // Field 3 (state) is the first after the name; field n sits at index n - 3.
  auto f = text::AsciiFields(text.substr(close + 1));
  // The last field needed is rss, field 24, at index 21; 22 entries make all the indexes below
  // valid.
  if (f.size() < 22) return std::unexpected("stat: too few fields");
  ProcStat st;
  st.comm = std::string(text.substr(open + 1, close - open - 1));
  st.state = f[0].size() == 1 ? f[0][0] : '?';
  // By the rule above, ppid is field 4, utime 14, stime 15, starttime 22 and rss 24. ppid and rss
  // are read as signed, the others as unsigned.
  auto ppid = ToNumber<int64_t>(f[1]);
  auto utime = ToNumber<uint64_t>(f[11]);
  auto stime = ToNumber<uint64_t>(f[12]);
  auto start = ToNumber<uint64_t>(f[19]);
  auto rss = ToNumber<int64_t>(f[21]);
  if (!ppid || !utime || !stime || !start || !rss) return std::unexpected("stat: malformed field");
  st.ppid = *ppid;
  st.utime = *utime;
  st.stime = *stime;
  st.starttime = *start;
  st.rss_pages = *rss;
  return st;
}

ProcStatus ParseProcStatus(std::string_view text) {
  ProcStatus st;
  text::ForEachPiece(text, '\n', [&](std::string_view line) {
    if (line.starts_with("Uid:")) {
      auto f = text::AsciiFields(line.substr(4));
      // The line lists several uids, the real one first. A malformed number assigns nullopt, so
      // the field reads as absent.
      if (!f.empty()) st.real_uid = ToNumber<uint32_t>(f[0]);
    } else if (line.starts_with("VmRSS:")) {
      auto f = text::AsciiFields(line.substr(6));
      if (!f.empty()) {
        // The count is in kB. A process without this line, such as a kernel thread, leaves the
        // field empty instead of zero.
        if (auto v = ToNumber<uint64_t>(f[0])) st.vm_rss_bytes = *v * 1024;
      }
    }
  });
  return st;
}

std::vector<std::string> ParseCmdline(std::string_view text) {
  std::vector<std::string> args;
  while (!text.empty()) {
    size_t nul = text.find('\0');
    // Without a NUL, `nul` is npos and substr takes the rest, so an unterminated last argument is
    // kept before the loop ends.
    std::string_view arg = text.substr(0, nul);
    if (!arg.empty()) args.emplace_back(arg);
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
  return args;
}

// find gives npos when there is no NUL, and substr then returns the whole text. The result is a
// view, valid only as long as the caller's buffer.
std::string_view FirstArgument(std::string_view text) { return text.substr(0, text.find('\0')); }

std::string JoinArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    // Non-empty output marks that an argument came before, which suits the list from ParseCmdline,
    // where no argument is empty.
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

}  // namespace kestu::procfs
