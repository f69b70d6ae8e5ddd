#include "sources/processes.h"

#include <algorithm>
#include <set>
#include <utility>

#include "lib/procfs/parse.h"
#include "lib/procfs/process.h"
#include "lib/tasks/group.h"
#include "lib/text/number.h"
#include "lib/text/sanitize.h"
#include "sources/memory.h"
#include "sources/program_cache.h"

namespace kestu::sources {
namespace {

template <typename T>
std::optional<T> known(const std::expected<T, std::string>& v) {
  return v ? std::optional<T>(*v) : std::nullopt;
}

ProcessFacts factsOf(procfs::Process& p, std::optional<uint64_t> memTotal, const HostView& host) {
  ProcessFacts f;
  f.pid = p.Pid();
  if (auto uid = host.owners ? host.owners->Of(p) : known(p.Uid()))
    f.user = host.users.NameOf(*uid);
  f.cpuPercent = known(p.CPUPercent(host.now));
  if (memTotal) f.memoryPercent = known(p.MemoryPercent(*memTotal));
  if (auto t = p.Times()) f.cpuSeconds = t->total;
  f.residentBytes = known(p.ResidentBytes());
  f.startTicks = known(p.StartTicks());
  if (host.programs != nullptr) {
    f.program = host.programs->Of(p);
  } else {
    if (auto args = p.CmdlineArgs())
      f.commandLine = CommandText(*args, p.Comm().value_or(""), p.State().value_or('?'));
    f.program = ReadProgram(p);
  }
  if (host.workloads) f.workload = host.workloadCache ? host.workloadCache->Of(p) : ReadWorkload(p);
  return f;
}

constexpr size_t kProcessesPerTask = 64;
constexpr size_t kMaxFactTasks = 4;

bool whiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view firstWord(std::string_view text) {
  return text.substr(0, static_cast<size_t>(std::ranges::find_if(text, whiteSpace) - text.begin()));
}

std::string_view lastPathElement(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (auto slash = path.rfind('/'); slash != std::string_view::npos && path.size() > 1)
    path.remove_prefix(slash + 1);
  return path;
}

// A word that begins with '-' (an option) or holds '=' (an assignment) is an argument, not a
// name, whatever place a program wrote it into.
bool nameLike(std::string_view word) {
  return !word.empty() && !word.starts_with('-') && !word.contains('=');
}

// A first argument may also carry a URL or "user:password@host"; the kernel's name is the
// executable's own (or one the program set, at most 15 bytes) and may hold a ':', as kernel
// threads' names do.
bool firstArgumentNameLike(std::string_view word) {
  return nameLike(word) && !word.contains('@') && !word.contains(':');
}

// The longest start of `s` of at most `max` bytes that does not end inside a UTF-8 sequence
// (of at most four bytes: a run of stray continuation bytes is cut anywhere).
std::string_view characterPrefix(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && max - n < 3 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Cleaned and cut. The raw word is cut first, to a length that cleaning can shrink no further
// than the cap (four bytes of an invalid sequence become one "?"): a first argument may be
// hundreds of kilobytes long.
std::string cappedName(std::string_view word) {
  std::string clean = text::Sanitize(characterPrefix(word, 4 * kProgramNameMax));
  clean.resize(characterPrefix(clean, kProgramNameMax).size());
  return clean;
}

}  // namespace

std::string ProgramName(std::string_view first, std::string_view comm) {
  // A program may rewrite its first argument to show its state, arguments included: only the
  // first word counts, and a word that is an argument gives way to the kernel's name.
  if (auto name = lastPathElement(firstWord(first)); firstArgumentNameLike(name))
    return cappedName(name);
  if (auto name = firstWord(comm); nameLike(name)) return cappedName(name);
  return "";
}

std::string CommandText(const std::vector<std::string>& args, std::string_view comm, char state) {
  if (state == 'Z') return text::Sanitize("[" + std::string(comm) + "] <defunct>");
  if (args.empty()) return text::Sanitize("[" + std::string(comm) + "]");
  return text::Sanitize(procfs::JoinArgs(args));
}

std::string ContainerOf(const DeviceProcess& process) {
  if (process.facts && !process.facts->workload.container.empty())
    return process.facts->workload.container;
  return process.container ? process.container->substr(0, 12) : "";
}

ContainerIds ContainersOfPids(const std::vector<std::pair<int32_t, std::string>>& byPid,
                              const procfs::Reader& reader) {
  ContainerIds ids;
  for (const auto& [pid, id] : byPid) {
    if (ids.contains(pid)) continue;
    EngineContainer c{id, std::nullopt};
    if (auto p = reader.Open(pid)) {
      if (auto start = p->StartTicks()) c.startTicks = *start;
    }
    ids.emplace(pid, std::move(c));
  }
  return ids;
}

std::map<int32_t, ProcessFacts> ReadProcessFacts(const std::vector<int32_t>& pids,
                                                 const HostView& host) {
  std::map<int32_t, ProcessFacts> facts;
  if (pids.empty()) return facts;
  // The host's total is the same for every process of this refresh.
  std::optional<uint64_t> memTotal;
  if (auto mem = host.reader.Memory()) memTotal = mem->total;
  std::vector<int32_t> unique = pids;
  std::ranges::sort(unique);
  unique.erase(std::ranges::unique(unique).begin(), unique.end());

  // Each process costs a few proc files, tens of microseconds of the kernel's time apiece on
  // some hosts: from two tasks' worth of processes on, a few threads read their shares side by
  // side. Fewer are read on this thread, where waking others would cost more than it saves.
  const size_t tasks = std::clamp<size_t>(unique.size() / kProcessesPerTask, 1, kMaxFactTasks);
  std::vector<std::vector<std::pair<int32_t, ProcessFacts>>> shares(tasks);
  {
    tasks::Group group;
    for (size_t t = 0; t < tasks; ++t) {
      group.Run([&, t] {
        for (size_t i = t; i < unique.size(); i += tasks) {
          auto process = host.reader.Open(unique[i]);
          if (process) shares[t].emplace_back(unique[i], factsOf(*process, memTotal, host));
        }
      });
    }
    group.Wait();
  }
  for (auto& share : shares)
    for (auto& [pid, f] : share) facts.emplace(pid, std::move(f));
  return facts;
}

std::vector<DeviceProcess> BuildDeviceProcesses(const std::vector<gpu::DCUPidInfo>& listing,
                                                const HostView& host) {
  return BuildDeviceProcesses(listing, host, {});
}

std::vector<DeviceProcess> BuildDeviceProcesses(const std::vector<gpu::DCUPidInfo>& listing,
                                                const HostView& host,
                                                std::map<int32_t, ProcessFacts> known) {
  std::vector<int32_t> unknown;
  unknown.reserve(listing.size());
  for (const auto& entry : listing)
    if (!known.contains(entry.Pid)) unknown.push_back(entry.Pid);
  auto facts = ReadProcessFacts(unknown, host);
  facts.merge(known);

  std::vector<DeviceProcess> out;
  std::set<std::pair<int64_t, int32_t>> seen;
  for (const auto& entry : listing) {
    for (const auto& index : entry.HCUIndex) {
      auto dcu = text::ParseInt64(index);
      if (!dcu || !seen.emplace(*dcu, entry.Pid).second) continue;
      DeviceProcess rec;
      rec.dcu = *dcu;
      rec.pid = entry.Pid;
      rec.deviceMemory = entry.VRamUsed;
      rec.deviceMemoryBytes = entry.VRamUsed ? BytesOf(*entry.VRamUsed) : std::nullopt;
      rec.sdma = entry.SDMAUsed;
      if (auto f = facts.find(entry.Pid); f != facts.end()) rec.facts = f->second;
      auto c = host.containers.find(entry.Pid);
      if (c != host.containers.end() && rec.facts && rec.facts->startTicks &&
          rec.facts->startTicks == c->second.startTicks)
        rec.container = c->second.id;
      out.push_back(std::move(rec));
    }
  }
  return out;
}

}  // namespace kestu::sources
