#include "cmd/kestu-fleet/queries.h"

#include <re2/re2.h>

#include "cmd/kestu-fleet/metrics.h"
#include "lib/text/space.h"

namespace kestu::fleet {
namespace {

using std::string;

// The text of a selector between its braces: every quoted text closed, no brace outside one.
std::expected<void, string> CheckMatchers(std::string_view inner) {
  char quote = 0;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (quote != 0) {
      if (c == '\\' && quote != '`') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      quote = c;
    } else if (c == '{' || c == '}') {
      return std::unexpected("a brace inside the selector's braces");
    }
  }
  if (quote != 0) return std::unexpected("a quoted text in the selector is not closed");
  return {};
}

string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return string(b);
  if (b.empty()) return string(a);
  return string(a) + "," + string(b);
}

// A regular expression that matches any of the names, for the server's __name__ matcher.
template <size_t N>
string NameAlternatives(const std::array<std::string_view, N>& names) {
  string out;
  for (std::string_view n : names) out += (out.empty() ? "" : "|") + string(n);
  return out;
}

// `inner` aggregated by `by` with `op`.
string By(std::string_view op, std::string_view by, const string& inner) {
  return string(op) + " by (" + string(by) + ") (" + inner + ")";
}

// The workload label on `series`: its Slurm job, else its pod, else its container, each
// prefixed with what it is. A later label_replace overwrites an earlier one only where its
// source label is not empty.
string WithWorkload(const string& series) {
  const string c =
      "label_replace(" + series + ", \"workload\", \"container $1\", \"container\", \"(.+)\")";
  const string p = "label_replace(" + c + ", \"workload\", \"pod $1\", \"pod_uid\", \"(.+)\")";
  return "label_replace(" + p + ", \"workload\", \"job $1\", \"slurm_job\", \"(.+)\")";
}

// The device memory of every process, with the labels of its info series.
string ProcessMemoryWithOwner(const Selector& s, std::string_view labels, std::string_view extra) {
  return Series(metric::kProcessMemory, s, extra) + " * on (instance, job, dcu, pid) group_left (" +
         string(labels) + ") " + Series(metric::kProcessInfo, s, extra);
}

// Per owner (`key` a label of the info series, or the made-up workload): memory, devices,
// hosts and the mean utilisation of their devices.
std::vector<Query> OwnerQueries(const Selector& s, std::string_view key, Ask memory, Ask dcus,
                                Ask hosts, Ask utilization) {
  const bool workload = key == label::kWorkload;
  auto owned = [&](const string& series) { return workload ? WithWorkload(series) : series; };
  const string ownerLabels = workload ? "slurm_job, pod_uid, container" : string(key);
  const string k(key);
  const string devices = By("group", "instance, dcu, " + k, owned(Series(metric::kProcessInfo, s)));
  return {
      {memory, By("sum", k, owned(ProcessMemoryWithOwner(s, ownerLabels, "")))},
      {dcus, By("count", k, devices)},
      {hosts, By("count", k, By("group", "instance, " + k, devices))},
      {utilization,
       By("avg", k,
          Series(metric::kUtilization, s) + " * on (instance, dcu) group_right " + devices)},
  };
}

}  // namespace

std::expected<Selector, string> ParseSelector(std::string_view text) {
  const std::string_view t = text::TrimAsciiSpace(text);
  if (t.size() < 2 || t.front() != '{' || t.back() != '}')
    return std::unexpected("a selector is label matchers in braces, such as {job=\"kestu\"}");
  const std::string_view inner = text::TrimAsciiSpace(t.substr(1, t.size() - 2));
  if (auto ok = CheckMatchers(inner); !ok) return std::unexpected(ok.error());
  return Selector{string(inner)};
}

string Series(std::string_view name, const Selector& s, std::string_view extra) {
  return string(name) + "{" + Join(s.matchers, extra) + "}";
}

string Quoted(std::string_view value) {
  string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

string AnyOf(std::string_view label, const std::vector<string>& values) {
  string alternatives;
  for (const string& v : values) {
    if (!alternatives.empty()) alternatives += "|";
    alternatives += RE2::QuoteMeta(v);
  }
  return string(label) + "=~" + Quoted(alternatives);
}

std::vector<Query> FleetQueries(const Selector& s) {
  return {
      {Ask::Up, Series(metric::kUp, s)},
      {Ask::Seen, "last_over_time(" + Series(metric::kUp, s) + "[" + string(kSeenWindow) + "])"},
      {Ask::SourceFailing,
       By("min", "instance",
          Series(metric::kCollectorSuccess, s,
                 string(label::kSource) + "!=" + Quoted(metric::kContainerSource)))},
      // The memory report gives every device on each scrape; the full report, which names
      // them, comes once a minute and is the one that hangs.
      {Ask::Dcus, By("count", "instance", Series(metric::kMemoryTotal, s))},
      {Ask::Utilization, By("avg", "instance", Series(metric::kUtilization, s))},
      {Ask::MemoryUsed, By("sum", "instance", Series(metric::kMemoryUsed, s))},
      {Ask::MemoryTotal, By("sum", "instance", Series(metric::kMemoryTotal, s))},
      {Ask::Temperature, By("max", "instance", Series(metric::kTemperature, s))},
      {Ask::Power, By("sum", "instance", Series(metric::kPower, s))},
      {Ask::Alerts, "count(" + string(metric::kAlerts) + "{alertstate=\"firing\"})"},
  };
}

Query HottestQuery(const Selector& s, const string& instance) {
  return {Ask::Hottest,
          "topk(1, " +
              Series(metric::kTemperature, s, string(label::kInstance) + "=" + Quoted(instance)) +
              ")"};
}

std::vector<Query> RowQueries(const Selector& s, const std::vector<string>& instances) {
  if (instances.empty()) return {};
  const string hosts = AnyOf(label::kInstance, instances);
  return {
      {Ask::Cells, Series(metric::kUtilization, s, hosts)},
      {Ask::Holders, "topk by (instance) (1, " +
                         By("sum", "instance, user, slurm_job",
                            ProcessMemoryWithOwner(s, "user, slurm_job", hosts)) +
                         ")"},
  };
}

std::vector<Query> HostQueries(const Selector& s, const string& instance) {
  const string host = string(label::kInstance) + "=" + Quoted(instance);
  auto named = [&](const string& names) {
    return "{__name__=~\"" + names + "\"," + Join(s.matchers, host) + "}";
  };
  return {
      {Ask::Devices, named(NameAlternatives(std::array{
                         metric::kInfo, metric::kUtilization, metric::kTemperature, metric::kPower,
                         metric::kPowerCap, metric::kMemoryUsed, metric::kMemoryTotal, metric::kEcc,
                         metric::kPerformanceLevel, metric::kPowerMode}))},
      {Ask::Processes,
       named(NameAlternatives(std::array{metric::kProcessMemory, metric::kProcessInfo}))},
  };
}

std::vector<Query> WorkloadQueries(const Selector& s) {
  return OwnerQueries(s, label::kWorkload, Ask::WorkloadMemory, Ask::WorkloadDcus,
                      Ask::WorkloadHosts, Ask::WorkloadUtilization);
}

std::vector<Query> UserQueries(const Selector& s) {
  return OwnerQueries(s, label::kUser, Ask::UserMemory, Ask::UserDcus, Ask::UserHosts,
                      Ask::UserUtilization);
}

}  // namespace kestu::fleet
