#include "sources/processes.h"

#include <set>
#include <utility>

#include "lib/procfs/parse.h"
#include "lib/procfs/process.h"
#include "lib/text/number.h"
#include "lib/text/sanitize.h"
#include "sources/memory.h"

namespace kestu::sources {
namespace {

template <typename T>
std::optional<T> known(const std::expected<T, std::string>& v) {
  return v ? std::optional<T>(*v) : std::nullopt;
}

ProcessFacts factsOf(procfs::Process& p, std::optional<uint64_t> memTotal, const HostView& host) {
  ProcessFacts f;
  f.pid = p.Pid();
  if (auto uid = p.Uid()) f.user = host.users.Of(*uid);
  f.cpuPercent = known(p.CPUPercent(host.now));
  if (memTotal) f.memoryPercent = known(p.MemoryPercent(*memTotal));
  if (auto t = p.Times()) f.cpuSeconds = t->user + t->system;
  f.residentBytes = known(p.ResidentBytes());
  if (auto args = p.CmdlineArgs()) {
    f.commandLine = text::Sanitize(procfs::JoinArgs(*args));
    f.program = ProgramName(*args);
  }
  return f;
}

}  // namespace

std::string ProgramName(const std::vector<std::string>& args) {
  if (args.empty()) return "";
  std::string_view first = args.front();
  while (first.size() > 1 && first.ends_with('/')) first.remove_suffix(1);
  if (auto slash = first.rfind('/'); slash != std::string_view::npos && first.size() > 1)
    first.remove_prefix(slash + 1);
  return text::Sanitize(first);
}

std::map<int32_t, ProcessFacts> ReadProcessFacts(const std::vector<int32_t>& pids,
                                                 const HostView& host) {
  std::map<int32_t, ProcessFacts> facts;
  if (pids.empty()) return facts;
  // The host's total is the same for every process of this refresh.
  std::optional<uint64_t> memTotal;
  if (auto mem = host.reader.Memory()) memTotal = mem->total;
  for (int32_t pid : pids) {
    if (facts.contains(pid)) continue;
    auto process = host.reader.Open(pid);
    if (!process) continue;
    facts.emplace(pid, factsOf(*process, memTotal, host));
  }
  return facts;
}

std::vector<DeviceProcess> BuildDeviceProcesses(const std::vector<gpu::DCUPidInfo>& listing,
                                                const HostView& host) {
  std::vector<int32_t> pids;
  pids.reserve(listing.size());
  for (const auto& entry : listing) pids.push_back(entry.Pid);
  const auto facts = ReadProcessFacts(pids, host);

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
      rec.deviceMemoryBytes = BytesOf(entry.VRamUsed);
      rec.sdma = entry.SDMAUsed;
      if (auto f = facts.find(entry.Pid); f != facts.end()) rec.facts = f->second;
      if (auto c = host.containers.find(entry.Pid); c != host.containers.end())
        rec.container = c->second;
      out.push_back(std::move(rec));
    }
  }
  return out;
}

}  // namespace kestu::sources
