#include "cmd/kestu/backend/process.h"

#include <cstdio>

#include "lib/text/number.h"
#include "lib/text/sanitize.h"

namespace kestu::backend {
namespace {

// The whole text as a base-10 integer with an optional sign.
std::optional<int64_t> deviceIndex(std::string_view s) {
  auto v = text::ParseInt64(s);
  if (!v) return std::nullopt;
  return *v;
}

// Account names by uid for one refresh: the account database is read once per user, not once
// per process.
class UserNames {
 public:
  std::string Of(procfs::Process& p) {
    auto uid = p.Uid();
    if (!uid) return "";
    auto [it, added] = names_.try_emplace(*uid);
    if (added) it->second = text::Sanitize(procfs::LookupUserName(*uid).value_or(""));
    return it->second;
  }

 private:
  std::map<uint32_t, std::string> names_;
};

ProcessInfo factsOf(procfs::Process& p, uint64_t memTotal, const std::map<int32_t, bool>& inDocker,
                    UserNames& users, std::chrono::system_clock::time_point now) {
  ProcessInfo info;
  info.Pid = p.Pid();
  info.User = users.Of(p);
  info.CPU = p.CPUPercent(now).value_or(0);
  info.Mem = p.MemoryPercent(memTotal).value_or(0);
  if (auto times = p.Times()) {
    auto seconds = static_cast<int64_t>(times->user + times->system);
    info.Time = durationStr(std::chrono::seconds(seconds));
  }
  if (auto cmd = p.Cmdline()) info.Cmd = text::Sanitize(*cmd);
  auto it = inDocker.find(info.Pid);
  info.InDocker = it != inDocker.end() && it->second;
  return info;
}

}  // namespace

std::string durationStr(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  long long hours = duration_cast<std::chrono::hours>(d).count();
  long long minutes = duration_cast<std::chrono::minutes>(d).count() % 60;
  long long seconds = duration_cast<std::chrono::seconds>(d).count() % 60;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld:%2lld:%2lld", hours, minutes, seconds);
  std::string out = buf;
  for (char& c : out) {
    if (c == ' ') c = '0';
  }
  return out;
}

std::map<int32_t, ProcessInfo> getProcessInfo(const std::vector<int32_t>& pids,
                                              const procfs::Reader& reader,
                                              const DockerProcessMap* containers,
                                              std::chrono::system_clock::time_point now) {
  std::map<int32_t, ProcessInfo> result;
  if (pids.empty()) return result;
  std::map<int32_t, bool> inDocker;
  if (containers != nullptr) inDocker = containers->GetPidInfo();
  // MemTotal is the same for every process of this refresh; 0 leaves every memory share at 0.
  uint64_t memTotal = 0;
  if (auto mem = reader.Memory()) memTotal = mem->total;
  UserNames users;
  for (int32_t pid : pids) {
    if (result.contains(pid)) continue;
    auto process = reader.Open(pid);
    if (!process) continue;
    result[pid] = factsOf(*process, memTotal, inDocker, users, now);
  }
  return result;
}

std::map<int32_t, ProcessInfo> getProcessInfo(const std::vector<int32_t>& pids) {
  return getProcessInfo(pids, procfs::Reader(), DockerPidInfo, std::chrono::system_clock::now());
}

std::map<int64_t, std::vector<DCUProcessInfo>> buildDCUProcessInfo(
    const std::vector<gpu::DCUPidInfo>& records, const std::map<int32_t, ProcessInfo>& facts) {
  std::map<int64_t, std::vector<DCUProcessInfo>> lists;
  for (const auto& v : records) {
    auto it = facts.find(v.Pid);
    ProcessInfo info = it == facts.end() ? ProcessInfo{} : it->second;
    std::string mem = v.VRamUsed.HumanReadStr(1);
    for (const auto& text : v.HCUIndex) {
      auto index = deviceIndex(text);
      if (!index) continue;
      lists[*index].push_back(DCUProcessInfo{*index, mem, v.SDMAUsed, info});
    }
  }
  return lists;
}

std::map<int64_t, std::vector<DCUProcessInfo>> GetDCUProcessInfo() {
  auto records = gpu::GetDCUPidInfo();
  if (!records) return {};
  std::vector<int32_t> pids;
  pids.reserve(records->size());
  for (const auto& v : *records) pids.push_back(v.Pid);
  return buildDCUProcessInfo(*records, getProcessInfo(pids));
}

}  // namespace kestu::backend
