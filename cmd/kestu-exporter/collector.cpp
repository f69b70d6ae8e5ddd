/*
 * Answers a scrape with a collection: the kept result while it is young enough, the result of a
 * collection in flight, or one it runs itself. Such a run calls the fast sources side by side,
 * takes the slow ones' last results from their background threads, then merges the device readings
 * and completes the parts. One mutex guards the in-flight flag and the kept result but is released
 * during a run, so one scrape collects while others wait or give up at their deadlines.
 */
#include "cmd/kestu-exporter/collector.h"

#include <algorithm>
#include <set>

#include "cmd/kestu-exporter/process_source.h"
#include "lib/tasks/group.h"

namespace kestu::exporter {

std::vector<std::unique_ptr<Source>> DefaultSources(const CollectorOptions& options) {
  std::vector<std::unique_ptr<Source>> out;
  out.push_back(NewFullReportSource(options.slowEvery));
  out.push_back(NewStatusSource());
  out.push_back(NewMeminfoSource());
  out.push_back(NewEccSource(options.slowEvery));
  if (options.processes || options.jobs) {
    // The process source and the Docker source are given the same index.
    auto containers = std::make_shared<ContainerIndex>();
    out.push_back(NewProcessSource(
        {options.procRoot, options.processesMax, options.processes, options.jobs}, containers));
    if (options.processes && ContainerEngineConfigured())
      out.push_back(
          NewDockerSource(options.containersEvery, containers, options.procRoot, options.log));
  }
  out.push_back(NewVersionSource(options.slowEvery));
  std::erase_if(out,
                [&options](const auto& s) { return options.off.contains(std::string(s->Name())); });
  for (const auto& source : out) source->UseTool(options.toolPath);
  return out;
}

Collector::Collector(std::vector<std::unique_ptr<Source>> sources, CollectorOptions options)
    : options_(std::move(options)) {
  for (auto& source : sources) {
    Slot slot;
    // The background run refers to the source object, not to the pointer, so moving the pointer
    // into the slot below leaves that reference valid.
    if (source->When().every > std::chrono::milliseconds::zero())
      slot.background = std::make_unique<BackgroundSource>(*source, options_.timeout, options_.log);
    slot.source = std::move(source);
    slots_.push_back(std::move(slot));
  }
}

// The background runs end before their sources go.
Collector::~Collector() {
  for (auto& slot : slots_) slot.background.reset();
}

std::vector<std::string> Collector::Names() const {
  std::vector<std::string> names;
  names.reserve(slots_.size());
  for (const auto& slot : slots_) names.emplace_back(slot.source->Name());
  return names;
}

// A name that matches no source is passed over; only an empty set means every source.
std::vector<size_t> Collector::wanted(const SourceNames& only) const {
  std::vector<size_t> want;
  for (size_t i = 0; i < slots_.size(); ++i)
    if (only.empty() || only.contains(slots_[i].source->Name())) want.push_back(i);
  return want;
}

namespace {

Part unansweredPart() {
  Part p;
  p.answered = false;
  return p;
}

}  // namespace

// `parts` is indexed by slot, not by position in `want`. The device ids of all parts are gathered
// before any part is completed, because each source is given the whole set, including devices that
// only another source reported.
void Collector::complete(Collection& c, std::vector<std::optional<Part>>& parts,
                         const std::vector<size_t>& want) {
  sources::DeviceReadings readings;
  for (size_t i : want)
    if (parts[i]) sources::KeepDeviceReadings(readings, parts[i]->readings);
  c.devices = identities_.Merge(readings);
  std::set<int64_t> devices;
  for (size_t i : want)
    if (parts[i]) devices.insert(parts[i]->devices.begin(), parts[i]->devices.end());
  for (size_t i : want) {
    if (!parts[i]) parts[i] = unansweredPart();
    if (slots_[i].source->Name() == kSourceStatus) {
      // A failed table leaves the count alone: after 2 devices and then a failure it stays 2. The
      // count is atomic because a scrape that gave up waiting gets here while another's run is
      // still going.
      if (parts[i]->outcome.success) listed_.store(static_cast<int64_t>(parts[i]->devices.size()));
      if (const int64_t n = listed_.load(); n >= 0) c.listedDevices = static_cast<size_t>(n);
    }
    slots_[i].source->Complete(*parts[i], devices);
    c.parts.emplace_back(slots_[i].source->Name(), std::move(*parts[i]));
    if (const exec::ChildUsage* usage = slots_[i].source->ToolUsage())
      c.tools.push_back(
          {std::string(slots_[i].source->Name()), usage->Runs(), usage->CpuSeconds()});
  }
}

std::pair<Collection, bool> Collector::run(Clock::time_point deadline,
                                           const std::vector<size_t>& want) {
  const auto start = Clock::now();
  const auto own = start + options_.timeout;
  // With a time-out of 5 s and a scrape deadline 2 s away, `bound` is the deadline and no time-out
  // is passed on to be named.
  const auto bound = std::min(deadline, own);
  std::vector<std::optional<Part>> parts(slots_.size());
  {
    // The run that took longest last time is added last, so it runs on this thread and
    // starts at once; the others go to pool threads first, and a woken thread may start late.
    std::vector<size_t> order;
    for (size_t i : want)
      if (!slots_[i].background) order.push_back(i);
    // Last times of 0.2, 1.5 and 0.4 s give the order 0.2, 0.4, 1.5. Before the first run all are
    // 0, and the stable sort keeps the sources' order.
    std::ranges::stable_sort(order, {}, [this](size_t i) { return slots_[i].lastSeconds; });
    // A run that the collection's own time-out ends names it.
    const auto timeout = bound == own ? std::optional(options_.timeout) : std::nullopt;
    tasks::Group group;
    for (size_t i : order)
      group.Run([this, i, bound, timeout, &parts] {
        // Each task writes only its own element of a vector sized beforehand, so the tasks need no
        // lock among themselves.
        parts[i] = RunSource(*slots_[i].source, bound, timeout);
      });
  }
  for (size_t i : want)
    if (parts[i]) slots_[i].lastSeconds = parts[i]->outcome.seconds;
  // A run that failed when this scrape's deadline came, before the collection's own, says
  // nothing of the source: it is not logged, and the collection is not kept.
  const bool cutShort =
      deadline < own && Clock::now() >= deadline &&
      std::ranges::any_of(parts, [](const auto& p) { return p && !p->outcome.success; });
  // Background parts are filled in only now, after `cutShort` is settled, so a slow source's
  // failed last run cannot keep the collection from being shared.
  for (size_t i : want) {
    if (slots_[i].background)
      parts[i] = slots_[i].background->Latest(bound);
    else if (options_.log != nullptr && !cutShort)
      options_.log->Report(slots_[i].source->Name(), parts[i]->outcome.success, parts[i]->error);
  }
  Collection c;
  complete(c, parts, want);
  return {std::move(c), cutShort};
}

Collection Collector::unanswered(const std::vector<size_t>& want, bool background) {
  std::vector<std::optional<Part>> parts(slots_.size());
  if (background) {
    // The deadline has passed: a background source that has not answered yet is not waited for.
    for (size_t i : want)
      if (slots_[i].background) parts[i] = slots_[i].background->Latest(Clock::now());
  }
  Collection c;
  complete(c, parts, want);
  return c;
}

std::shared_ptr<const Collection> Collector::narrowed(const std::shared_ptr<const Collection>& c,
                                                      const std::vector<size_t>& want) {
  // `held` points into `c`, which the caller keeps alive. One missing source makes the whole
  // result unusable, whereas a source present as a failed part counts as held.
  if (!c) return nullptr;
  std::vector<const std::pair<std::string, Part>*> held;
  for (size_t i : want) {
    auto it =
        std::ranges::find(c->parts, slots_[i].source->Name(), &std::pair<std::string, Part>::first);
    if (it == c->parts.end()) return nullptr;
    held.push_back(&*it);
  }
  if (held.size() == c->parts.size()) return c;
  Collection out;
  sources::DeviceReadings readings;
  for (const auto* part : held) {
    out.parts.push_back(*part);
    sources::KeepDeviceReadings(readings, part->second.readings);
    auto cost = std::ranges::find(c->tools, part->first, &ToolCost::source);
    if (cost != c->tools.end()) out.tools.push_back(*cost);
    if (part->first == kSourceStatus) out.listedDevices = c->listedDevices;
  }
  // Merged anew from the held parts, so that readings of the sources left out do not show in the
  // narrower result.
  out.devices = identities_.Merge(readings);
  return std::make_shared<const Collection>(std::move(out));
}

std::shared_ptr<const Collection> Collector::Collect(Clock::time_point deadline,
                                                     const SourceNames& only) {
  const std::vector<size_t> want = wanted(only);
  std::unique_lock lock(mu_);
  // The age counts from the end of the kept run. The comparison is strict, so a window of 0 does
  // not share a result of age 0.
  if (latest_ && Clock::now() - latestAt_ < options_.shareWithin) {
    if (auto shared = narrowed(latest_, want)) return shared;
  }
  // Tells a result kept during the wait from an older one. If the count was 3, a kept collection
  // makes it 4 and can be taken; one cut short leaves it at 3, and the waiter goes on to run its
  // own.
  const uint64_t seen = shared_;
  while (inFlight_) {
    if (!done_.wait_until(lock, deadline, [this] { return !inFlight_; })) {
      // Released first, so that the scrape in flight can publish its result while this one builds
      // its answer.
      lock.unlock();
      try {
        return std::make_shared<const Collection>(unanswered(want, true));
      } catch (...) {
        return std::make_shared<const Collection>();
      }
    }
    if (shared_ != seen) {
      if (auto shared = narrowed(latest_, want)) return shared;
    }
  }
  // Set under the lock, so of several woken waiters one starts a run and the others wait again.
  // Exceptions from the run are caught below because a flag left set would hold up later scrapes
  // until their deadlines.
  inFlight_ = true;
  lock.unlock();
  std::shared_ptr<const Collection> fresh;
  bool cutShort = false;
  try {
    auto [collection, cut] = run(deadline, want);
    fresh = std::make_shared<const Collection>(std::move(collection));
    cutShort = cut;
  } catch (...) {
    try {
      fresh = std::make_shared<const Collection>(unanswered(want, false));
    } catch (...) {
      fresh = std::make_shared<const Collection>();
    }
    cutShort = true;
  }
  lock.lock();
  if (!cutShort) {
    latest_ = fresh;
    latestAt_ = Clock::now();
    ++shared_;
  }
  inFlight_ = false;
  // Waiters are woken even when nothing was kept, since one of them must then start the next run.
  done_.notify_all();
  return fresh;
}

}  // namespace kestu::exporter
