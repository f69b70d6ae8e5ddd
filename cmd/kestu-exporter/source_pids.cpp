// The tool's process listing, with each process's host facts read from the proc tree.

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cmd/kestu-exporter/family.h"
#include "cmd/kestu-exporter/process_source.h"
#include "lib/procfs/reader.h"
#include "lib/tasks/group.h"
#include "lib/text/number.h"

namespace kestu::exporter {
namespace {

// Shared by ProcessFamilies and CountEveryDevice, which finds the family again by this name.
constexpr const char* kCountName = "kestu_dcu_processes";
constexpr const char* kCountHelp = "Number of processes that hold memory of the DCU.";

// The pids given series: all of them, or the `max` holding the most device memory (then the
// lower pid first).
std::set<int32_t> keptPids(const std::vector<ProcessRecord>& records, size_t max) {
  // A pid's memory is summed over its devices, so 2 GB on each of two devices outranks 3 GB on
  // one. An unknown amount counts as 0.
  std::map<int32_t, uint64_t> memory;
  for (const auto& r : records) memory[r.pid] += r.deviceMemoryBytes.value_or(0);
  std::vector<std::pair<int32_t, uint64_t>> ranked(memory.begin(), memory.end());
  if (max != 0 && ranked.size() > max) {
    // The map gave the entries in pid order and the sort is stable, so on equal memory the lower
    // pid stays ahead and the same pids are kept from scrape to scrape.
    std::ranges::stable_sort(ranked, std::greater{}, &std::pair<int32_t, uint64_t>::second);
    ranked.resize(max);
  }
  std::set<int32_t> kept;
  for (const auto& entry : ranked) kept.insert(entry.first);
  return kept;
}

// Runs the device tool's process listing, joins it with host facts and turns the records into
// families. The pids of the last good listing are carried from one run to the next, under a mutex.
class ProcessSource : public Source {
 public:
  ProcessSource(const ProcessOptions& options, std::shared_ptr<const ContainerIndex> containers)
      : max_(options.max),
        processSeries_(options.processSeries),
        jobSeries_(options.jobSeries),
        reader_(options.procRoot.empty() ? procfs::Reader() : procfs::Reader(options.procRoot)),
        containers_(std::move(containers)) {}

  std::string_view Name() const override { return kSourcePids; }
  void UseTool(const std::string& path) override { tool_ = path; }
  const exec::ChildUsage* ToolUsage() const override { return &usage_; }

  Part Collect(Clock::time_point deadline) override {
    const auto start = Clock::now();
    // Taken once for the whole run, so a background refresh of the index cannot change the
    // container ids halfway through.
    const sources::ContainerIds ids = containers_->Get();
    // Owners, workloads and program names are kept between scrapes: a status file costs the
    // kernel the most to write, and the cgroup, environ and cmdline files of every process
    // would double the facts' cost. The exporter serves no command line, so none is read.
    const sources::HostView host{reader_,
                                 ids,
                                 std::chrono::system_clock::now(),
                                 utils::Accounts(),
                                 /*workloads=*/true,
                                 &sources::Owners(),
                                 &sources::Workloads(),
                                 &sources::Programs()};
    // The processes listed last time mostly are listed again: their facts are read while the
    // tool lists, and only those of the processes it lists anew are read after it.
    std::map<int32_t, sources::ProcessFacts> known;
    gpu::Result<std::vector<gpu::DCUPidInfo>> listing;
    {
      tasks::Group group;
      // Empty on the first run, or after a listing without processes; then all the facts are read
      // after the tool has ended.
      if (auto previous = lastListed(); !previous.empty())
        group.Run([&known, &host, previous = std::move(previous)] {
          known = sources::ReadProcessFacts(previous, host);
        });
      group.Run([this, &listing, deadline] {
        listing = gpu::GetDCUPidInfo(gpu::RunOptions{deadline, tool_, &usage_});
      });
      // Both tasks write to locals through references, so neither known nor listing may be read
      // before this returns.
      group.Wait();
    }
    Part part;
    part.outcome.success = listing.has_value();
    // Returns before remember, so a failed run leaves the last good pids in place for the next
    // one.
    if (!listing) {
      part.error = listing.error();
      part.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      return part;
    }
    remember(*listing);
    auto records = ProcessRecords(sources::BuildDeviceProcesses(*listing, host, std::move(known)));
    // Covers the listing and the reading of facts, not the building of the families below.
    part.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (processSeries_) part.families = ProcessFamilies(records, max_);
    if (jobSeries_) {
      for (auto& family : JobFamilies(records, max_)) part.families.push_back(std::move(family));
    }
    // Filled even when both kinds of series are off, as the devices of a source also count towards
    // the set that Complete is given.
    for (const auto& r : records) part.devices.insert(r.dcu);
    return part;
  }

  // A failed run gets no zeros: they would claim idle devices when nothing is known.
  void Complete(Part& part, const std::set<int64_t>& devices) const override {
    if (part.outcome.success && processSeries_) CountEveryDevice(part.families, devices);
  }

 private:
  // Zero means no limit.
  size_t max_;
  bool processSeries_;
  bool jobSeries_;
  procfs::Reader reader_;
  std::shared_ptr<const ContainerIndex> containers_;
  std::string tool_;
  exec::ChildUsage usage_;

  std::vector<int32_t> lastListed() {
    std::lock_guard lock(mu_);
    return listed_;
  }
  // The list is built before the lock is taken, so the mutex is held only for the move.
  void remember(const std::vector<gpu::DCUPidInfo>& listing) {
    std::vector<int32_t> pids;
    pids.reserve(listing.size());
    for (const auto& entry : listing) pids.push_back(entry.Pid);
    std::lock_guard lock(mu_);
    listed_ = std::move(pids);
  }
  std::mutex mu_;
  std::vector<int32_t> listed_;  // the pids of the last listing
};

}  // namespace

std::vector<ProcessRecord> ProcessRecords(const std::vector<sources::DeviceProcess>& processes) {
  std::vector<ProcessRecord> out;
  out.reserve(processes.size());
  for (const auto& p : processes) {
    ProcessRecord rec;
    rec.dcu = p.dcu;
    rec.pid = p.pid;
    rec.deviceMemoryBytes = p.deviceMemoryBytes;
    // A process without facts keeps its record and device memory; a fact that is there but lacks a
    // user or program gives an empty label.
    if (p.facts) {
      rec.cpuSeconds = p.facts->cpuSeconds;
      rec.residentBytes = p.facts->residentBytes;
      rec.user = p.facts->user.value_or("");
      rec.command = p.facts->program.value_or("");
      rec.podUid = p.facts->workload.pod_uid;
      rec.slurmJob = p.facts->workload.slurm_job;
    }
    rec.container = sources::ContainerOf(p);
    out.push_back(std::move(rec));
  }
  // Ordered by device, then pid, whatever order the tool listed them in.
  std::ranges::sort(out, {}, [](const ProcessRecord& r) { return std::pair{r.dcu, r.pid}; });
  return out;
}

Families ProcessFamilies(const std::vector<ProcessRecord>& records, size_t max) {
  Family count(kCountName, kCountHelp);
  Family mem("kestu_dcu_process_memory_bytes",
             "Device memory held by the process, in bytes, as the device tool reports it.");
  Family cpu("kestu_dcu_process_cpu_seconds_total",
             "CPU time of a process that uses a DCU, user and system, in seconds.",
             prometheus::MetricType::Counter);
  Family rss("kestu_dcu_process_resident_memory_bytes",
             "Resident host memory of a process that uses a DCU, in bytes.");
  Family info("kestu_dcu_process_info",
              "A process that uses the DCU, always 1: its user, its program's name, its "
              "container's short id, its Kubernetes pod's UID and its Slurm job's id (each "
              "empty where it does not apply).");
  Family dropped("kestu_dcu_processes_dropped",
                 "Processes left out of the process series by --collect.processes.max.");

  // Counted over all the records, before max applies: with pids 10 and 11 on device 0 and max 1,
  // the count is 2 though only one pid gets its own series.
  std::map<int64_t, int> perDevice;
  for (const auto& r : records) ++perDevice[r.dcu];
  for (const auto& [id, n] : perDevice) count.Add({{"dcu", DcuLabel(id)}}, n);

  const std::set<int32_t> kept = keptPids(records, max);
  // Host facts belong to the process, not to one of its devices: one series per pid.
  std::map<int32_t, const ProcessRecord*> hostFacts;
  for (const auto& r : records) {
    if (!kept.contains(r.pid)) continue;
    // The first record of a pid wins. The pointer refers into records, which is not changed while
    // hostFacts is in use.
    hostFacts.try_emplace(r.pid, &r);
    Labels key{{"dcu", DcuLabel(r.dcu)}, {"pid", std::to_string(r.pid)}};
    // An unknown amount leaves the sample out rather than showing 0.
    if (r.deviceMemoryBytes) mem.Add(key, static_cast<double>(*r.deviceMemoryBytes));
    Labels labels = key;
    labels.push_back({"user", r.user});
    labels.push_back({"command", r.command});
    labels.push_back({"container", r.container});
    labels.push_back({"pod_uid", r.podUid});
    labels.push_back({"slurm_job", r.slurmJob});
    info.Add(std::move(labels), 1);
  }
  for (const auto& [pid, r] : hostFacts) {
    Labels key{{"pid", std::to_string(pid)}};
    if (r->cpuSeconds) cpu.Add(key, *r->cpuSeconds);
    if (r->residentBytes) rss.Add(key, static_cast<double>(*r->residentBytes));
  }
  // Counts pids, not records: with pid 10 on devices 0 and 1, pid 11 on device 0 and max 1, that
  // is 2 pids less 1 kept, so 1 dropped. The kept pids are a subset of these, so the subtraction
  // cannot wrap.
  std::set<int32_t> all;
  for (const auto& r : records) all.insert(r.pid);
  dropped.Add({}, static_cast<double>(all.size() - kept.size()));

  Families out;
  count.MoveInto(out);
  mem.MoveInto(out);
  cpu.MoveInto(out);
  rss.MoveInto(out);
  info.MoveInto(out);
  dropped.MoveInto(out);
  return out;
}

// Uses the same choice of pids as ProcessFamilies, so a job whose processes were all left out
// there gets no series here.
Families JobFamilies(const std::vector<ProcessRecord>& records, size_t max) {
  const std::set<int32_t> kept = keptPids(records, max);
  // A set, as several processes of one job on one device must give a single series; the same
  // labels twice would be a duplicate.
  std::set<std::pair<int64_t, std::string>> held;
  for (const auto& r : records) {
    if (!r.slurmJob.empty() && kept.contains(r.pid)) held.emplace(r.dcu, r.slurmJob);
  }
  Family info("kestu_dcu_job_info", "A Slurm job whose processes use the DCU, always 1.");
  for (const auto& [dcu, job] : held) info.Add({{"dcu", DcuLabel(dcu)}, {"slurm_job", job}}, 1);
  Families out;
  info.MoveInto(out);
  return out;
}

// Gives each listed device a count, 0 where no process uses it: with 3 processes on device 1 and
// devices 0, 1 and 2, the counts become 0, 3 and 0. Existing counts are kept, even for a device
// not in the set.
void CountEveryDevice(Families& families, const std::set<int64_t>& devices) {
  auto it = std::ranges::find(families, std::string(kCountName), &prometheus::MetricFamily::name);
  // Without the family, one is built from zeros alone and put first, the place ProcessFamilies
  // gives it.
  if (it == families.end()) {
    Family count(kCountName, kCountHelp);
    Families one;
    for (int64_t id : devices) count.Add({{"dcu", DcuLabel(id)}}, 0);
    count.MoveInto(one);
    families.insert(families.begin(), one.begin(), one.end());
    return;
  }
  // Keyed by the number, so that device 10 sorts after device 2, which it would not as text.
  std::map<int64_t, prometheus::ClientMetric> byDevice;
  // Relies on dcu being the first label, as ProcessFamilies writes it; a value that does not parse
  // is filed under 0.
  for (auto& m : it->metric)
    byDevice.emplace(text::ParseInt64(m.label.front().value).value_or(0), std::move(m));
  for (int64_t id : devices) {
    if (byDevice.contains(id)) continue;
    prometheus::ClientMetric zero;
    zero.label = {{"dcu", DcuLabel(id)}};
    zero.gauge.value = 0;
    byDevice.emplace(id, std::move(zero));
  }
  // The old entries were moved from above, so they are cleared before the merged ones go back in
  // device order.
  it->metric.clear();
  for (auto& [id, m] : byDevice) it->metric.push_back(std::move(m));
}

std::unique_ptr<Source> NewProcessSource(const ProcessOptions& options,
                                         std::shared_ptr<const ContainerIndex> containers) {
  return std::make_unique<ProcessSource>(options, std::move(containers));
}

}  // namespace kestu::exporter
