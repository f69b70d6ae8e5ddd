#pragma once

// The PromQL of a refresh. The fleet's figures are aggregated by the server, one series per
// host at most, so a refresh costs the same fixed set of queries at 10 hosts or 10,000; the
// per-device and per-process detail is asked only for the hosts on screen and the open one.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::fleet {

// The label matchers that pick the exporters' series, without their braces: `job="kestu"`.
struct Selector {
  std::string matchers;
};

// `{job="kestu"}` (or `{}` for every series): the braces around zero or more matchers, each
// text closed. Says what is wrong otherwise.
std::expected<Selector, std::string> ParseSelector(std::string_view text);

// `name{<selector>,<extra>}`, either part left out when empty.
std::string Series(std::string_view name, const Selector& s, std::string_view extra = "");

// A PromQL string literal of `value`, quotes included.
std::string Quoted(std::string_view value);

// A matcher for exactly these values of `label`: `instance=~"a\\.b|c"`.
std::string AnyOf(std::string_view label, const std::vector<std::string>& values);

// What each query of a refresh reads.
enum class Ask {
  // The fleet, every refresh.
  Up,             // up: 1, or 0 for a host the server cannot scrape
  Seen,           // up's last sample within the look-back: hosts gone stale are missing above
  SourceFailing,  // the lowest kestu_collector_success of each host
  Dcus,           // the number of devices of each host
  Utilization,    // the mean utilisation of each host's devices
  MemoryUsed,
  MemoryTotal,
  Temperature,  // each host's hottest device
  Power,        // each host's summed power
  Alerts,       // the alerts firing
  Hottest,      // the hottest device of the hottest host
  // The hosts on screen.
  Cells,    // utilisation per device
  Holders,  // the user and Slurm job that hold the most device memory
  // The open host.
  Devices,    // every device series
  Processes,  // every device process series
  // The workloads (Slurm job, else pod, else container) and the users.
  WorkloadMemory,
  WorkloadDcus,
  WorkloadHosts,
  WorkloadUtilization,
  UserMemory,
  UserDcus,
  UserHosts,
  UserUtilization,
};

struct Query {
  Ask ask;
  std::string promql;
};

// How far back a host's last `up` sample still counts: older, and the host is left out.
inline constexpr std::string_view kSeenWindow = "1h";

std::vector<Query> FleetQueries(const Selector& s);
// The hottest device of `instance`, the host whose hottest device the fleet's answers found
// hottest: one host's series, where asking the whole fleet would read every device.
Query HottestQuery(const Selector& s, const std::string& instance);
// Nothing when no host is on screen.
std::vector<Query> RowQueries(const Selector& s, const std::vector<std::string>& instances);
std::vector<Query> HostQueries(const Selector& s, const std::string& instance);
std::vector<Query> WorkloadQueries(const Selector& s);
std::vector<Query> UserQueries(const Selector& s);

}  // namespace kestu::fleet
