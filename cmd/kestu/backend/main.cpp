#include "cmd/kestu/backend/main.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "docker/find.h"
#include "lib/procfs/reader.h"
#include "sources/processes.h"
#include "utils/system.h"

namespace kestu::backend {

// Written by Init before any other task exists; only read afterwards.
std::shared_ptr<docker::ContainersInfo> ContainerInfo;
const DockerProcessMap* DockerPidInfo = nullptr;
std::string HostName;
std::string User;

namespace {

std::shared_ptr<DockerProcessMap> containerPids;

// One query of the engine; without a daemon the program runs with no container set.
void fillContainerSet(docker::ContainersInfo& index, DockerProcessMap& set) {
  (void)index.Update();
  auto ps = index.GetProcessIdInDocker(false);
  if (!ps) return;
  std::vector<std::pair<int32_t, std::string>> byPid;
  for (const auto& [id, processes] : *ps) {
    for (const auto& p : processes) byPid.emplace_back(p.Pid, id);
  }
  set.Set(sources::ContainersOfPids(byPid, procfs::Reader()));
}

// The task of the start's container query. An engine that accepts and never answers holds it
// until its time-out; the program can end meanwhile, as the query is cancelled first.
class ContainerQuery {
 public:
  ContainerQuery() = default;
  ContainerQuery(const ContainerQuery&) = delete;
  ContainerQuery& operator=(const ContainerQuery&) = delete;
  ~ContainerQuery() { Stop(); }

  void Start(std::shared_ptr<docker::ContainersInfo> index, std::shared_ptr<DockerProcessMap> set) {
    Stop();
    index_ = index;
    try {
      thread_ = std::thread(
          [index = std::move(index), set = std::move(set)] { fillContainerSet(*index, *set); });
    } catch (const std::system_error&) {
      fillContainerSet(*index_, *set);  // no thread to be had: the start waits, as it must
    }
  }

  void Stop() {
    if (index_) index_->Cancel();
    if (thread_.joinable()) thread_.join();
    index_ = nullptr;
  }

 private:
  std::shared_ptr<docker::ContainersInfo> index_;
  std::thread thread_;
};

ContainerQuery containerQuery;

}  // namespace

sources::ContainerIds DockerProcessMap::GetPidInfo() const {
  std::shared_lock guard(lock);
  return pids;
}

void DockerProcessMap::Set(sources::ContainerIds fresh) {
  std::unique_lock guard(lock);
  pids = std::move(fresh);
}

void Init() {
  containerQuery.Stop();
  ContainerInfo = docker::NewContainersInfo();
  containerPids = std::make_shared<DockerProcessMap>();
  DockerPidInfo = containerPids.get();
  HostName = utils::GetHostName().value_or("");
  User = utils::GetUserName();
  containerQuery.Start(ContainerInfo, containerPids);
}

void Stop() { containerQuery.Stop(); }

}  // namespace kestu::backend
