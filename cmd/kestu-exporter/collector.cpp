#include "cmd/kestu-exporter/collector.h"

#include <exception>

#include "cmd/kestu-exporter/process_records.h"
#include "sources/processes.h"
#include "sources/readings.h"

namespace kestu::exporter {
namespace {

using Clock = Collector::Clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps a reading's records in `slot` and returns how its run went.
template <typename T>
Outcome keep(std::optional<sources::Reading<T>>&& reading, std::optional<T>& slot) {
  if (!reading) return {};
  slot = std::move(reading->records);
  return reading->outcome;
}

std::map<int32_t, std::string> pidsByContainer(
    const std::map<std::string, std::vector<docker::ContainerPsInfo>>& containers) {
  std::map<int32_t, std::string> byPid;
  for (const auto& [id, processes] : containers) {
    for (const auto& p : processes) byPid.try_emplace(p.Pid, id);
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
    auto found = sources::Timed([this] { return index_->GetProcessIdInDocker(true); });
    fresh.outcome = found.outcome;
    if (found.records) fresh.byPid = pidsByContainer(*found.records);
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
  Containers index;
  if (options_.processes) index = containers();
  sources::DeviceRequest request;
  request.all = request.ecc = request.version = slowDue;
  request.pids = options_.processes;
  auto readings = sources::ReadDevices(request, runs);

  c.outcomes[kSourceMeminfo] = keep(std::move(readings.meminfo), c.meminfo);
  c.outcomes[kSourceStatus] = keep(std::move(readings.status), c.status);
  if (slowDue) {
    SlowSources slow;
    slow.allOutcome = keep(std::move(readings.all), slow.all);
    slow.eccOutcome = keep(std::move(readings.ecc), slow.ecc);
    keep(std::move(readings.version), slow.version);
    slow.ran = true;
    slow.lastRun = Clock::now();
    slow_ = std::move(slow);
  }
  if (slow_.ran) copySlow(c);
  if (options_.processes) {
    Outcome pids = readings.pids->outcome;
    if (const auto* listing = sources::Succeeded(readings.pids)) {
      auto start = Clock::now();
      try {
        const sources::HostView host{reader_, index.byPid, std::chrono::system_clock::now(),
                                     sources::Users()};
        c.processes = ProcessRecords(sources::BuildDeviceProcesses(*listing, host));
      } catch (...) {
        pids.success = false;
        c.processes.reset();
      }
      pids.seconds += secondsSince(start);
    }
    c.outcomes[kSourcePids] = pids;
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
