#include "cmd/kestu/backend/main.h"

#include <mutex>

#include "docker/find.h"
#include "utils/system.h"

namespace kestu::backend {

// Written by Init before any other task exists; only read afterwards.
std::shared_ptr<docker::ContainersInfo> ContainerInfo;
const DockerProcessMap* DockerPidInfo = nullptr;
std::string HostName;
std::string User;

namespace {

std::unique_ptr<DockerProcessMap> containerPids;

}  // namespace

std::map<int32_t, bool> DockerProcessMap::GetPidInfo() const {
  std::shared_lock guard(lock);
  return pids;
}

void Init() {
  ContainerInfo = docker::NewContainersInfo();
  (void)ContainerInfo->Update();  // without a daemon the program runs with no container set
  auto ps = ContainerInfo->GetProcessIdInDocker(false);
  containerPids = std::make_unique<DockerProcessMap>();
  if (ps) {
    for (const auto& [id, processes] : *ps) {
      for (const auto& p : processes) containerPids->Add(p.Pid);
    }
  }
  DockerPidInfo = containerPids.get();
  HostName = utils::GetHostName().value_or("");
  User = utils::GetUserName();
}

}  // namespace kestu::backend
