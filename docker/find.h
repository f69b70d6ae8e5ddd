#pragma once

// The container index: which containers run and which processes run inside each of them,
// as the Docker Engine tells it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "lib/dockerapi/client.h"

namespace kestu::docker {

// A container's process table as the daemon returns it: titles and rows of texts.
using Top = dockerapi::Top;

// One process of a container.
struct ContainerPsInfo {
  int32_t Pid = 0;
  int32_t Ppid = 0;
  std::string Uid;
  std::string Cmd;
  bool operator==(const ContainerPsInfo&) const = default;
};

// The three maps of one daemon query, each by container id.
struct RunningContainerInfo {
  std::map<std::string, nlohmann::json> inspectInfo;
  std::map<std::string, nlohmann::json> listInfo;
  std::map<std::string, Top> topInfo;
};

class ContainersInfo {
 public:
  // `notice`, when given, is told what an older libcurl makes the queries go without.
  explicit ContainersInfo(std::function<void(const std::string&)> notice = nullptr);

  // Queries the daemon and replaces the index's contents; on error the index keeps what it had.
  std::optional<std::string> Update();

  // The processes of every container, by container id, in the rows' order; calls Update
  // first when `update` is set.
  std::expected<std::map<std::string, std::vector<ContainerPsInfo>>, std::string>
  GetProcessIdInDocker(bool update);

  // Ends the query in progress, from any thread, and makes every later one fail at once: the
  // index then keeps what it has. Takes none of the index's locks, which the query holds.
  void Cancel();

 private:
  std::shared_ptr<dockerapi::Cancellation> cancel_ = std::make_shared<dockerapi::Cancellation>();
  std::function<void(const std::string&)> notice_;
  std::chrono::system_clock::time_point time;
  std::map<std::string, nlohmann::json> inspectInfo;
  mutable std::shared_mutex inspectLock;
  std::map<std::string, nlohmann::json> listInfo;
  mutable std::shared_mutex listLock;
  std::optional<std::map<std::string, Top>> topInfo;
  mutable std::shared_mutex topLock;
};

// Set by NewContainersInfo at start-up; only read afterwards.
extern std::shared_ptr<ContainersInfo> ContainerInfo;

std::shared_ptr<ContainersInfo> NewContainersInfo();

std::expected<std::map<std::string, std::vector<ContainerPsInfo>>, std::string> ParsePsInfo(
    const std::optional<std::map<std::string, Top>>& topInfo);

// One query of the daemon named by the environment: list, then inspect and top each container.
// `cancel`, when given, can end it from another thread; `notice` is the transport's.
std::expected<RunningContainerInfo, std::string> getRunningContainerInfo(
    std::shared_ptr<dockerapi::Cancellation> cancel = nullptr,
    std::function<void(const std::string&)> notice = nullptr);

// Package start-up: there is nothing to set up. The HTTP library is loaded by the first
// request that needs it, the start-up query of the device state.
void Init();

}  // namespace kestu::docker
