#include "cmd/kestu-exporter/collector.h"

#include <exception>

#include "cmd/kestu-exporter/process_records.h"
#include "lib/tasks/group.h"

namespace kestu::exporter {
namespace {

using Clock = Collector::Clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `query`, timing it, and keeps its records only when it succeeds.
template <typename T, typename Query>
void timed(std::optional<T>& slot, Outcome& outcome, Query query) {
  auto start = Clock::now();
  try {
    auto result = query();
    outcome.success = result.has_value();
    if (result) slot = std::move(*result);
  } catch (...) {
    outcome.success = false;
  }
  outcome.seconds = secondsSince(start);
}

std::map<int32_t, std::string> pidsByContainer(
    const std::map<std::string, std::vector<docker::ContainerPsInfo>>& containers) {
  std::map<int32_t, std::string> byPid;
  for (const auto& [id, processes] : containers) {
    for (const auto& p : processes) byPid.try_emplace(p.Pid, id.substr(0, 12));
  }
  return byPid;
}

}  // namespace

Collector::Collector(CollectorOptions options)
    : options_(std::move(options)),
      reader_(options_.procRoot.empty() ? procfs::Reader() : procfs::Reader(options_.procRoot)) {
  if (options_.processes) {
    index_ = std::make_unique<docker::ContainersInfo>();
    containerWanted_ = true;  // the index is built at start
    containerThread_ = std::jthread([this](std::stop_token stop) { containerLoop(stop); });
  }
}

Collector::~Collector() {
  if (containerThread_.joinable()) {
    containerThread_.request_stop();
    containerThread_.join();
  }
}

void Collector::containerLoop(std::stop_token stop) {
  while (true) {
    {
      std::unique_lock lock(containerMu_);
      if (!containerWake_.wait(lock, stop, [this] { return containerWanted_; })) return;
      containerWanted_ = false;
    }
    Containers fresh;
    fresh.ready = true;
    std::optional<std::map<std::string, std::vector<docker::ContainerPsInfo>>> found;
    timed(found, fresh.outcome, [this] { return index_->GetProcessIdInDocker(true); });
    if (found) fresh.byPid = pidsByContainer(*found);
    fresh.refreshed = Clock::now();
    std::lock_guard lock(containerMu_);
    containers_ = std::move(fresh);
  }
}

Collector::Containers Collector::containers() {
  std::lock_guard lock(containerMu_);
  if (containers_.ready && Clock::now() - containers_.refreshed >= options_.containersEvery) {
    containerWanted_ = true;
    containers_.refreshed = Clock::now();  // asked for: not again before the next interval
    containerWake_.notify_one();
  }
  return containers_;
}

void Collector::copySlow(Collection& c) const {
  c.all = slow_.all;
  c.ecc = slow_.ecc;
  c.version = slow_.version;
  c.outcomes[kSourceAll] = slow_.allOutcome;
  c.outcomes[kSourceEcc] = slow_.eccOutcome;
}

Collection Collector::run(Clock::time_point deadline) {
  Collection c;
  gpu::RunOptions runs{std::min(deadline, Clock::now() + options_.timeout)};
  const bool slowDue = !slow_.ran || Clock::now() - slow_.lastRun >= options_.slowEvery;
  SlowSources slow;
  std::optional<std::vector<gpu::DCUPidInfo>> listing;
  Outcome pidsOutcome, memOutcome, statusOutcome;
  Containers index;
  if (options_.processes) index = containers();
  {
    tasks::Group group;
    if (slowDue) {
      group.Run(
          [&] { timed(slow.all, slow.allOutcome, [&] { return gpu::GetSMIAllOutput(runs); }); });
      group.Run([&] { timed(slow.ecc, slow.eccOutcome, [&] { return gpu::GetEccInfo(runs); }); });
      group.Run([&] {
        Outcome ignored;
        timed(slow.version, ignored, [&] { return gpu::GetHYVersionInfo(runs); });
      });
    }
    if (options_.processes) {
      group.Run([&] {
        auto start = Clock::now();
        timed(listing, pidsOutcome, [&] { return gpu::GetDCUPidInfo(runs); });
        if (listing) {
          try {
            c.processes = BuildProcessRecords(*listing, reader_, index.byPid);
          } catch (...) {
            pidsOutcome.success = false;
          }
        }
        pidsOutcome.seconds = secondsSince(start);
      });
    }
    group.Run([&] { timed(c.meminfo, memOutcome, [&] { return gpu::GetDCUMemInfo(runs); }); });
    group.Run([&] { timed(c.status, statusOutcome, [&] { return gpu::GetRunningInfo(runs); }); });
  }  // every task joined here, before any slot is read
  c.outcomes[kSourceMeminfo] = memOutcome;
  c.outcomes[kSourceStatus] = statusOutcome;
  if (slowDue) {
    slow.ran = true;
    slow.lastRun = Clock::now();
    slow_ = std::move(slow);
  }
  if (slow_.ran) copySlow(c);
  if (options_.processes) {
    if (!pidsOutcome.success) c.processes.reset();
    c.outcomes[kSourcePids] = pidsOutcome;
    if (index.ready) c.outcomes[kSourceDocker] = index.outcome;
  }
  return c;
}

std::shared_ptr<const Collection> Collector::Collect(Clock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (latest_ && Clock::now() - latestAt_ < options_.shareWithin) return latest_;
  if (inFlight_) {
    // Past the deadline the older result is not served: its figures would repeat as new.
    if (!done_.wait_until(lock, deadline, [this] { return !inFlight_; }))
      return std::make_shared<const Collection>();
    return latest_;
  }
  inFlight_ = true;
  lock.unlock();
  std::shared_ptr<const Collection> fresh;
  try {
    fresh = std::make_shared<const Collection>(run(deadline));
  } catch (...) {
    fresh = std::make_shared<const Collection>();
  }
  lock.lock();
  latest_ = fresh;
  latestAt_ = Clock::now();
  inFlight_ = false;
  done_.notify_all();
  return fresh;
}

}  // namespace kestu::exporter
