// The container index: which processes run in which container, as the engine says. The engine
// can be slow or absent, so the index is refreshed in the background and no collection waits
// for it, not even the first.

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmd/kestu-exporter/process_source.h"
#include "docker/find.h"
#include "lib/procfs/reader.h"

namespace kestu::exporter {
namespace {

constexpr std::string_view kDefaultSocket = "/var/run/docker.sock";

class DockerSource : public Source {
 public:
  DockerSource(std::chrono::milliseconds every, std::shared_ptr<ContainerIndex> containers,
               const std::string& procRoot, SourceLog* log)
      : every_(every),
        containers_(std::move(containers)),
        reader_(procRoot.empty() ? procfs::Reader() : procfs::Reader(procRoot)),
        index_(log == nullptr
                   ? std::function<void(const std::string&)>()
                   : [log](const std::string& text) { log->Note(kSourceDocker, text); }) {}

  std::string_view Name() const override { return kSourceDocker; }
  Schedule When() const override { return {every_, false}; }

  Part Collect(Clock::time_point /*deadline: the engine's own time-outs bound a query*/) override {
    const auto start = Clock::now();
    auto found = index_.GetProcessIdInDocker(true);
    Part part;
    part.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    part.outcome.success = found.has_value();
    if (!found) part.error = found.error();
    if (found) {
      std::vector<std::pair<int32_t, std::string>> byPid;
      for (const auto& [id, processes] : *found) {
        for (const auto& p : processes) byPid.emplace_back(p.Pid, id);
      }
      containers_->Set(sources::ContainersOfPids(byPid, reader_));
    }
    return part;
  }

  void Cancel() override { index_.Cancel(); }

 private:
  std::chrono::milliseconds every_;
  std::shared_ptr<ContainerIndex> containers_;
  procfs::Reader reader_;  // where the processes' starts are read
  docker::ContainersInfo index_;
};

}  // namespace

void ContainerIndex::Set(sources::ContainerIds ids) {
  std::lock_guard lock(mu_);
  ids_ = std::move(ids);
}

sources::ContainerIds ContainerIndex::Get() const {
  std::lock_guard lock(mu_);
  return ids_;
}

bool ContainerEngineConfigured() {
  const char* host = std::getenv("DOCKER_HOST");
  if (host != nullptr && *host != '\0') return true;
  return ::access(std::string(kDefaultSocket).c_str(), F_OK) == 0;
}

std::unique_ptr<Source> NewDockerSource(std::chrono::milliseconds every,
                                        std::shared_ptr<ContainerIndex> containers,
                                        const std::string& procRoot, SourceLog* log) {
  return std::make_unique<DockerSource>(every, std::move(containers), procRoot, log);
}

}  // namespace kestu::exporter
