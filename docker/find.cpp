/*
 * Queries the Docker daemon for its containers and keeps the answers in an index of three maps
 * keyed by container id. Update holds all three locks while getRunningContainerInfo gathers a
 * whole new set, and moves it in only if every request succeeded. GetProcessIdInDocker reads the
 * top map under a shared lock and has ParsePsInfo turn it into processes.
 */
#include "docker/find.h"

#include <mutex>

namespace kestu::docker {

std::shared_ptr<ContainersInfo> ContainerInfo;

void Init() {}

// topInfo starts as a present but empty map, so a read before the first Update sees no containers
// rather than an unset optional.
ContainersInfo::ContainersInfo(std::function<void(const std::string&)> notice)
    : notice_(std::move(notice)),
      time(std::chrono::system_clock::now()),
      topInfo(std::map<std::string, Top>{}) {}

std::shared_ptr<ContainersInfo> NewContainersInfo() {
  ContainerInfo = std::make_shared<ContainersInfo>();
  return ContainerInfo;
}

std::expected<RunningContainerInfo, std::string> getRunningContainerInfo(
    std::shared_ptr<dockerapi::Cancellation> cancel,
    std::function<void(const std::string&)> notice) {
  // One client per query: its connection is closed when it goes out of scope, on every path.
  auto client =
      dockerapi::Client::FromEnv({.cancel = std::move(cancel), .notice = std::move(notice)});
  if (!client) return std::unexpected(client.error());
  auto list = (*client)->ContainerList();
  if (!list) return std::unexpected(list.error());
  RunningContainerInfo info;
  for (auto& entry : *list) {
    auto id = entry.find("Id");
    if (id == entry.end() || !id->is_string())
      return std::unexpected(std::string("container list entry without an Id"));
    // A copy, because entry is moved into listInfo while the id is still needed for the top
    // request.
    std::string key = id->get<std::string>();
    auto inspect = (*client)->ContainerInspect(key);
    if (!inspect) return std::unexpected(inspect.error());
    info.inspectInfo[key] = std::move(*inspect);
    info.listInfo[key] = std::move(entry);
    auto top = (*client)->ContainerTop(key);
    if (!top) return std::unexpected(top.error());
    info.topInfo[key] = std::move(*top);
  }
  return info;
}

std::optional<std::string> ContainersInfo::Update() {
  // Always list, top, inspect: every holder of several of these locks takes them in this order.
  std::unique_lock list(listLock);
  std::unique_lock top(topLock);
  std::unique_lock inspect(inspectLock);
  auto fresh = getRunningContainerInfo(cancel_, notice_);
  if (!fresh) return fresh.error();
  inspectInfo = std::move(fresh->inspectInfo);
  listInfo = std::move(fresh->listInfo);
  topInfo = std::move(fresh->topInfo);
  time = std::chrono::system_clock::now();
  return std::nullopt;
}

void ContainersInfo::Cancel() { cancel_->Cancel(); }

std::expected<std::map<std::string, std::vector<ContainerPsInfo>>, std::string>
ContainersInfo::GetProcessIdInDocker(bool update) {
  if (update) {
    if (auto err = Update()) return std::unexpected(*err);
  }
  // Taken only after Update has returned: it locks topLock exclusively, so holding a shared lock
  // across that call would deadlock this thread.
  std::shared_lock lock(topLock);
  return ParsePsInfo(topInfo);
}

}  // namespace kestu::docker
