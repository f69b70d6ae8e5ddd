/*
 * Joins the answers of many queries into the structures the views show: a Fleet of hosts, the page
 * of one host, and lists of owners. Samples are matched by their labels, mainly the instance and
 * the dcu, and gathered in maps that also fix the order of the output. BuildFleet settles the
 * hosts first, then their states and figures, then the row detail, and the totals last, because
 * each step reads what the earlier ones set. A figure nobody reported stays an empty optional
 * through the whole path, so it is not mistaken for zero.
 */
#include "cmd/kestu-fleet/figures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "cmd/kestu-fleet/metrics.h"

namespace kestu::fleet {
namespace {

// Stands in for a question without an answer, so Of can return a reference that stays valid.
const Answer kNoAnswer;

// A question that was not answered and one answered with no samples look alike here; code that
// must tell them apart asks answers.contains first. The reference may point into `answers`, which
// must outlive it.
const Answer& Of(const Answers& answers, Ask ask) {
  const auto it = answers.find(ask);
  return it == answers.end() ? kNoAnswer : it->second;
}

// A sample without the label gives "", so such samples share one entry in the maps below.
std::string Instance(const Sample& s) {
  return std::string(LabelValue(s.labels, label::kInstance));
}

// The one value per host of an aggregated answer.
std::map<std::string, std::optional<double>> PerHost(const Answers& answers, Ask ask) {
  std::map<std::string, std::optional<double>> out;
  // If an instance occurs twice, its last sample wins.
  for (const Sample& s : Of(answers, ask).samples) out[Instance(s)] = s.value;
  return out;
}

// A host missing from the answer and a host whose value is unknown both come back as nullopt.
std::optional<double> Get(const std::map<std::string, std::optional<double>>& m,
                          const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? std::nullopt : it->second;
}

// Turns a figure into a whole number, rounding to the nearest. A negative value or one above 1e9
// becomes unknown, which also keeps the cast within the range of int.
std::optional<int> Count(std::optional<double> v) {
  if (!v || *v < 0 || *v > 1e9) return std::nullopt;
  return static_cast<int>(std::lround(*v));
}

// The sum of the known values; unknown when none is known.
void AddTo(std::optional<double>& total, std::optional<double> v) {
  if (v) total = total.value_or(0) + *v;
}

// Meant for answers of one sample: it reads the first and ignores others.
std::optional<double> SingleValue(const Answers& answers, Ask ask) {
  const Answer& a = Of(answers, ask);
  if (a.samples.empty()) return std::nullopt;
  return a.samples.front().value;
}

void AddDetail(const Answers& answers, std::vector<Host>& hosts) {
  // Without a Cells answer the hosts are left as they were, even if holders are known.
  if (!answers.contains(Ask::Cells)) return;
  auto detail = BuildRowDetail(answers);
  for (Host& h : hosts) {
    const auto it = detail.find(h.instance);
    if (it == detail.end()) continue;
    h.cells = std::move(it->second.cells);
    h.holder = std::move(it->second.holder);
    // A host that has a holder but no cells does not count as detailed.
    h.detailed = !h.cells.empty();
  }
}

// Needs the final states and figures of the hosts, so it runs after BuildFleet has filled them in.
void AddTotals(Fleet& f, const Answers& answers) {
  std::optional<double> dcus;
  for (const Host& h : f.hosts) {
    switch (h.state) {
      case HostState::Up:
        ++f.up;
        break;
      // A failing host is still reachable, so it counts in `up` as well as in `failing`.
      case HostState::SourceFailing:
        ++f.up;
        ++f.failing;
        break;
      case HostState::Down:
        ++f.down;
        break;
      case HostState::Stale:
        ++f.stale;
        break;
    }
    if (h.dcus) AddTo(dcus, *h.dcus);
    AddTo(f.memory_used, h.memory_used);
    AddTo(f.memory_total, h.memory_total);
    AddTo(f.power, h.power);
  }
  // Summed as an optional double so that "no host knows its count" stays unknown instead of
  // becoming 0.
  f.dcus = Count(dcus);
  // The mean of every device: each host's mean weighted by its devices.
  double weighted = 0, devices = 0;
  for (const Host& h : f.hosts) {
    // A host lacking either figure stays out of both sums. With 8 devices at 50 and 2 at 90 the
    // result is (400 + 180) / 10 = 58, where a plain mean of the hosts would give 70.
    if (h.utilization && h.dcus && *h.dcus > 0) {
      weighted += *h.utilization * *h.dcus;
      devices += *h.dcus;
    }
  }
  if (devices > 0) f.utilization = weighted / devices;
  const Answer& hottest = Of(answers, Ask::Hottest);
  // The first sample is taken as it comes, with no comparison against others; if its value is
  // unknown, `hottest` stays unset.
  if (!hottest.samples.empty() && hottest.samples.front().value) {
    const Sample& s = hottest.samples.front();
    f.hottest = Hottest{Instance(s), std::string(LabelValue(s.labels, label::kDcu)), *s.value};
  }
  // The count of no alert is an empty answer: none fire. Without an answer it is unknown.
  if (answers.contains(Ask::Alerts))
    f.alerts = Count(SingleValue(answers, Ask::Alerts)).value_or(0);
}

// The whole text must be a number: "10" gives 10, while "" and "1a" give nothing.
std::optional<double> LabelNumber(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Merges four answers into one Owner per value of the label `key`. The order of `asks` is fixed by
// the setters below: memory, dcus, hosts, utilization. An owner found in just one answer still
// gets an entry, with its other figures unset. The result is sorted by name, as the map is.
std::vector<Owner> BuildOwners(const Answers& answers, std::string_view key,
                               std::array<Ask, 4> asks) {
  std::map<std::string, Owner> owners;
  // Creates the owner on first sight, then lets `set` store the one figure this question is about.
  auto each = [&](Ask ask, const std::function<void(Owner&, std::optional<double>)>& set) {
    for (const Sample& s : Of(answers, ask).samples) {
      const std::string name(LabelValue(s.labels, key));
      Owner& o = owners[name];
      o.name = name;
      set(o, s.value);
    }
  };
  each(asks[0], [](Owner& o, std::optional<double> v) { o.memory = v; });
  each(asks[1], [](Owner& o, std::optional<double> v) { o.dcus = Count(v); });
  each(asks[2], [](Owner& o, std::optional<double> v) { o.hosts = Count(v); });
  each(asks[3], [](Owner& o, std::optional<double> v) { o.utilization = v; });
  std::vector<Owner> out;
  out.reserve(owners.size());
  for (auto& [name, o] : owners) out.push_back(std::move(o));
  return out;
}

}  // namespace

const char* StateName(HostState s) {
  switch (s) {
    case HostState::Up:
      return "up";
    case HostState::SourceFailing:
      return "failing";
    case HostState::Down:
      return "down";
    case HostState::Stale:
      return "stale";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new state lacks a name.
  return "?";
}

// Orders numeric texts by value, so "2" comes before "10", and puts them ahead of texts that are
// no number. It serves both as a sort order and as the key order of a map, so it must stay a
// strict ordering.
bool DcuLess(const std::string& a, const std::string& b) {
  const auto x = LabelNumber(a), y = LabelNumber(b);
  // Equal numbers written differently, such as "1" and "01", fall back to text order; otherwise a
  // map keyed by this order would merge them into one device.
  if (x && y) return *x < *y || (*x == *y && a < b);
  if (x || y) return x.has_value();
  return a < b;
}

// Collects the cells and the holder by instance. An instance named by only one of the two answers
// still gets an entry, with the other part empty.
std::map<std::string, RowDetail> BuildRowDetail(const Answers& answers) {
  std::map<std::string, RowDetail> out;
  for (const Sample& s : Of(answers, Ask::Cells).samples)
    out[Instance(s)].cells.push_back({std::string(LabelValue(s.labels, label::kDcu)), s.value});
  for (const Sample& s : Of(answers, Ask::Holders).samples) {
    if (!s.value) continue;
    const std::string_view job = LabelValue(s.labels, label::kSlurmJob);
    const std::string_view user = LabelValue(s.labels, label::kUser);
    // A job takes precedence over a user. A sample with neither label changes nothing, and a later
    // sample for the same instance replaces an earlier holder.
    if (!job.empty()) {
      out[Instance(s)].holder = "job " + std::string(job);
    } else if (!user.empty()) {
      out[Instance(s)].holder = std::string(user);
    }
  }
  for (auto& [instance, d] : out) std::ranges::sort(d.cells, DcuLess, &Cell::dcu);
  return out;
}

std::optional<std::string> HottestHost(const Answers& answers) {
  std::optional<std::string> host;
  double hottest = 0;
  for (const Sample& s : Of(answers, Ask::Temperature).samples) {
    // The `!host` test lets the first known value in, even one below zero. On a tie the smaller
    // instance name wins, so the choice does not depend on the order of the samples.
    if (s.value && (!host || *s.value > hottest || (*s.value == hottest && Instance(s) < *host))) {
      host = Instance(s);
      hottest = *s.value;
    }
  }
  return host;
}

Fleet BuildFleet(const Answers& answers) {
  std::map<std::string, Host> hosts;
  // Every host seen starts as stale; the Up samples below then overwrite that. A host that has no
  // Up sample therefore stays stale, and reversing the two loops would mark live hosts as stale.
  for (const Sample& s : Of(answers, Ask::Seen).samples) {
    Host& h = hosts[Instance(s)];
    h.instance = Instance(s);
    h.labels = s.labels;
    h.state = HostState::Stale;
  }
  for (const Sample& s : Of(answers, Ask::Up).samples) {
    Host& h = hosts[Instance(s)];
    // Read before the instance is set: an empty instance means the entry was just created, so its
    // initial state is not taken for an earlier report of being down.
    const bool alreadyDown = !h.instance.empty() && h.state == HostState::Down;
    h.instance = Instance(s);
    h.labels = s.labels;
    // A host scraped by two jobs is down when either cannot reach it.
    h.state = alreadyDown || !s.value || *s.value < 1 ? HostState::Down : HostState::Up;
  }
  const auto failing = PerHost(answers, Ask::SourceFailing);
  const auto dcus = PerHost(answers, Ask::Dcus);
  const auto utilization = PerHost(answers, Ask::Utilization);
  const auto used = PerHost(answers, Ask::MemoryUsed);
  const auto total = PerHost(answers, Ask::MemoryTotal);
  const auto temperature = PerHost(answers, Ask::Temperature);
  const auto power = PerHost(answers, Ask::Power);
  Fleet f;
  f.hosts.reserve(hosts.size());
  for (auto& [instance, h] : hosts) {
    if (h.state == HostState::Up) {
      const auto success = Get(failing, instance);
      // A host without a known success value stays up.
      if (success && *success < 1) h.state = HostState::SourceFailing;
    }
    // A host that is not up has no figures now, whatever its last samples were.
    if (h.state == HostState::Up || h.state == HostState::SourceFailing) {
      h.dcus = Count(Get(dcus, instance));
      h.utilization = Get(utilization, instance);
      h.memory_used = Get(used, instance);
      h.memory_total = Get(total, instance);
      h.temperature = Get(temperature, instance);
      h.power = Get(power, instance);
    }
    // The map is walked in key order, so the hosts come out sorted by instance.
    f.hosts.push_back(std::move(h));
  }
  AddDetail(answers, f.hosts);
  AddTotals(f, answers);
  return f;
}

// Builds the page from two answers that each mix several metrics; "__name__" tells which field a
// sample fills. Samples of one device, or of one process on one device, meet in the same map entry
// whatever order they arrive in.
HostPage BuildHostPage(const std::string& instance, const Answers& answers) {
  HostPage page;
  page.instance = instance;
  // Ordered by DcuLess, so the devices can be copied out in display order. The comparator is a
  // function pointer and has to be passed to the constructor.
  std::map<std::string, Device, decltype(&DcuLess)> devices(DcuLess);
  for (const Sample& s : Of(answers, Ask::Devices).samples) {
    const std::string dcu(LabelValue(s.labels, label::kDcu));
    Device& d = devices[dcu];
    d.dcu = dcu;
    const std::string_view name = LabelValue(s.labels, "__name__");
    if (name == metric::kInfo) {
      d.name = std::string(LabelValue(s.labels, label::kCardSeries));
      d.bus_id = std::string(LabelValue(s.labels, label::kBusId));
    } else if (name == metric::kPerformanceLevel) {
      // The level is carried in a label, and only a sample with the value 1 sets it; the mode
      // below works the same way.
      if (s.value == 1.0) d.level = std::string(LabelValue(s.labels, label::kLevel));
    } else if (name == metric::kPowerMode) {
      if (s.value == 1.0) d.mode = std::string(LabelValue(s.labels, label::kMode));
    } else if (name == metric::kEcc) {
      // An unknown value leaves `ecc` unset instead of reading as off.
      if (s.value) d.ecc = *s.value != 0;
    } else if (name == metric::kUtilization) {
      d.utilization = s.value;
    } else if (name == metric::kTemperature) {
      d.temperature = s.value;
    } else if (name == metric::kPower) {
      d.power = s.value;
    } else if (name == metric::kPowerCap) {
      d.power_cap = s.value;
    } else if (name == metric::kMemoryUsed) {
      d.memory_used = s.value;
    } else if (name == metric::kMemoryTotal) {
      d.memory_total = s.value;
    }
  }
  for (auto& [dcu, d] : devices) page.devices.push_back(std::move(d));

  // Keyed by dcu and pid together, so a process using two devices gets a row for each.
  std::map<std::pair<std::string, std::string>, Process> processes;
  for (const Sample& s : Of(answers, Ask::Processes).samples) {
    const std::string dcu(LabelValue(s.labels, label::kDcu));
    const std::string pid(LabelValue(s.labels, label::kPid));
    Process& p = processes[{dcu, pid}];
    p.dcu = dcu;
    p.pid = pid;
    if (LabelValue(s.labels, "__name__") == metric::kProcessMemory) {
      p.memory = s.value;
    } else {
      // The descriptive labels come from the samples that are not process memory, so a memory
      // sample cannot blank them.
      p.user = LabelValue(s.labels, label::kUser);
      p.command = LabelValue(s.labels, label::kCommand);
      p.container = LabelValue(s.labels, label::kContainer);
      p.pod_uid = LabelValue(s.labels, label::kPodUid);
      p.slurm_job = LabelValue(s.labels, label::kSlurmJob);
    }
  }
  for (auto& [key, p] : processes) page.processes.push_back(std::move(p));
  // Groups by device, then puts the largest memory first. Unknown memory counts as -1 and so lands
  // below a known 0. Being stable, the sort leaves ties in the map's order, which compares pids as
  // text.
  std::ranges::stable_sort(page.processes, [](const Process& a, const Process& b) {
    if (a.dcu != b.dcu) return DcuLess(a.dcu, b.dcu);
    return a.memory.value_or(-1) > b.memory.value_or(-1);
  });
  return page;
}

std::vector<Owner> BuildWorkloads(const Answers& answers) {
  // The questions must be listed in the order BuildOwners expects; swapping two would put a figure
  // in the wrong field without an error.
  return BuildOwners(
      answers, label::kWorkload,
      {Ask::WorkloadMemory, Ask::WorkloadDcus, Ask::WorkloadHosts, Ask::WorkloadUtilization});
}

std::vector<Owner> BuildUsers(const Answers& answers) {
  return BuildOwners(answers, label::kUser,
                     {Ask::UserMemory, Ask::UserDcus, Ask::UserHosts, Ask::UserUtilization});
}

}  // namespace kestu::fleet
