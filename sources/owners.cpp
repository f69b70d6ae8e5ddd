#include "sources/owners.h"

namespace kestu::sources {

std::optional<uint32_t> ProcessOwners::Of(procfs::Process& process) {
  const auto start = process.StartTicks();
  auto read = [&]() -> std::optional<uint32_t> {
    auto uid = process.Uid();
    return uid ? std::optional<uint32_t>(*uid) : std::nullopt;
  };
  if (!start) return read();
  const auto key = std::make_pair(process.Pid(), *start);
  const auto now = Clock::now();
  {
    std::lock_guard lock(mu_);
    if (auto it = known_.find(key); it != known_.end() && now - it->second.at < keep_)
      return it->second.uid;
  }
  auto uid = read();
  std::lock_guard lock(mu_);
  if (uid) known_[key] = Known{*uid, now};
  forgetOld(now);
  return uid;
}

// Processes that ended leave their entries behind: swept once per keep, not per lookup.
void ProcessOwners::forgetOld(Clock::time_point now) {
  if (now - lastSweep_ < keep_) return;
  lastSweep_ = now;
  std::erase_if(known_, [&](const auto& entry) { return now - entry.second.at >= keep_; });
}

ProcessOwners& Owners() {
  static ProcessOwners owners;
  return owners;
}

}  // namespace kestu::sources
