#include "cmd/kestu-exporter/process_records.h"

#include <utility>

#include "lib/text/number.h"
#include "lib/text/sanitize.h"

namespace kestu::exporter {
namespace {

// The host facts of one pid, read once however many devices it uses.
struct Facts {
  std::optional<double> cpuSeconds;
  std::optional<uint64_t> residentBytes;
  std::string user;
  std::string command;
};

class UserNames {
 public:
  std::string Of(uint32_t uid) {
    auto [it, added] = names_.try_emplace(uid);
    if (added) it->second = text::Sanitize(procfs::LookupUserName(uid).value_or(""));
    return it->second;
  }

 private:
  std::map<uint32_t, std::string> names_;
};

Facts factsOf(const procfs::Reader& reader, int32_t pid, UserNames& users) {
  Facts f;
  auto p = reader.Open(pid);
  if (!p) return f;
  if (auto t = p->Times()) f.cpuSeconds = t->user + t->system;
  if (auto rss = p->ResidentBytes()) f.residentBytes = *rss;
  if (auto uid = p->Uid()) f.user = users.Of(*uid);
  if (auto args = p->CmdlineArgs()) f.command = CommandName(*args);
  return f;
}

std::optional<uint64_t> bytesOf(const utils::MemorySize& m) {
  auto unit = static_cast<uint64_t>(m.Unit);
  if (unit == 0) return std::nullopt;
  if (m.Num > UINT64_MAX / unit) return std::nullopt;
  return m.Num * unit;
}

}  // namespace

std::string CommandName(const std::vector<std::string>& args) {
  if (args.empty()) return "";
  std::string_view first = args.front();
  while (first.size() > 1 && first.ends_with('/')) first.remove_suffix(1);
  if (auto slash = first.rfind('/'); slash != std::string_view::npos && first.size() > 1)
    first.remove_prefix(slash + 1);
  return text::Sanitize(first);
}

std::vector<ProcessRecord> BuildProcessRecords(const std::vector<gpu::DCUPidInfo>& listing,
                                               const procfs::Reader& reader,
                                               const std::map<int32_t, std::string>& containers) {
  std::map<std::pair<int64_t, int32_t>, ProcessRecord> byKey;
  std::map<int32_t, Facts> facts;
  UserNames users;
  for (const auto& entry : listing) {
    auto [fit, added] = facts.try_emplace(entry.Pid);
    if (added) fit->second = factsOf(reader, entry.Pid, users);
    const Facts& f = fit->second;
    for (const auto& index : entry.HCUIndex) {
      auto dcu = text::ParseInt64(index);
      if (!dcu) continue;
      ProcessRecord rec;
      rec.dcu = *dcu;
      rec.pid = entry.Pid;
      rec.deviceMemoryBytes = bytesOf(entry.VRamUsed);
      rec.cpuSeconds = f.cpuSeconds;
      rec.residentBytes = f.residentBytes;
      rec.user = f.user;
      rec.command = f.command;
      if (auto c = containers.find(entry.Pid); c != containers.end()) rec.container = c->second;
      byKey.try_emplace({*dcu, entry.Pid}, std::move(rec));
    }
  }
  std::vector<ProcessRecord> out;
  out.reserve(byKey.size());
  for (auto& [key, rec] : byKey) out.push_back(std::move(rec));
  return out;
}

}  // namespace kestu::exporter
