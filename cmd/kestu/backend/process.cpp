/*
 * Turns the device tool's process listing into one list of rows per device. GetDCUProcessInfo asks
 * for the listing alone and passes it to processListsOf, which has the host facts and container
 * ids joined to it; buildDCUProcessInfo then groups the finished records by device. A row's time
 * and memory texts are made only when asked for.
 */
#include "cmd/kestu/backend/process.h"

#include <cstdio>

#include "sources/readings.h"

namespace kestu::backend {
namespace {

// The pointer is null until Init has run, which counts as no containers.
sources::ContainerIds containerIds(const DockerProcessMap* containers) {
  return containers == nullptr ? sources::ContainerIds{} : containers->GetPidInfo();
}

sources::HostView hostView(const procfs::Reader& reader, const sources::ContainerIds& ids,
                           std::chrono::system_clock::time_point now) {
  return sources::HostView{.reader = reader,
                           .containers = ids,
                           .now = now,
                           .users = utils::Accounts(),
                           .workloads = true,
                           .owners = &sources::Owners(),
                           .workloadCache = &sources::Workloads()};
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
  // The padding of "%2lld" is spaces, made zeros here: 3723 s prints as "1: 2: 3" and becomes
  // "1:02:03". Hours have no width, so they gain no leading zero.
  for (char& c : out) {
    if (c == ' ') c = '0';
  }
  return out;
}

std::string DCUProcessInfo::Time() const {
  const auto& seconds = CPUSeconds();
  return seconds ? durationStr(std::chrono::seconds(static_cast<int64_t>(*seconds))) : "";
}

std::string DCUProcessInfo::DCUMem() const {
  return r_->deviceMemory ? r_->deviceMemory->HumanReadStr(1) : "N/A";
}

std::map<int64_t, std::vector<DCUProcessInfo>> buildDCUProcessInfo(
    std::vector<sources::DeviceProcess> records) {
  std::map<int64_t, std::vector<DCUProcessInfo>> lists;
  for (auto& r : records) {
    // The key is copied out first, as the record is moved from on the next line.
    const int64_t dcu = r.dcu;
    lists[dcu].emplace_back(std::move(r));
  }
  return lists;
}

std::map<int64_t, std::vector<DCUProcessInfo>> processListsOf(
    const std::vector<gpu::DCUPidInfo>& listing) {
  if (listing.empty()) return {};
  const procfs::Reader reader;
  // One copy of the set serves the whole listing, even if the start's query replaces the set
  // meanwhile.
  const auto ids = containerIds(DockerPidInfo);
  const auto now = std::chrono::system_clock::now();
  return buildDCUProcessInfo(sources::BuildDeviceProcesses(listing, hostView(reader, ids, now)));
}

std::map<int64_t, std::vector<DCUProcessInfo>> GetDCUProcessInfo() {
  sources::DeviceRequest request;
  request.meminfo = false;
  request.status = false;
  request.pids = true;
  const auto readings = sources::ReadDevices(request);
  // A failed listing gives an empty map, just as a listing without processes does.
  const auto* listing = sources::Succeeded(readings.pids);
  return listing == nullptr ? std::map<int64_t, std::vector<DCUProcessInfo>>{}
                            : processListsOf(*listing);
}

}  // namespace kestu::backend
