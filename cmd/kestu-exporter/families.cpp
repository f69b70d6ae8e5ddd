/*
 * Joins the results of one collection into the list of metric families for a scrape. The device
 * families go in first, the other sources' families are then merged into that list by family name
 * and label set, and the exporter's own figures are appended last. The order of these steps sets
 * the order of the list and decides which source wins where two give the same series.
 */
#include "cmd/kestu-exporter/families.h"

#include <algorithm>
#include <map>

#include "cmd/kestu-exporter/device_sources.h"
#include "cmd/kestu-exporter/family.h"
#include "cmd/kestu-exporter/version.h"

namespace kestu::exporter {

namespace {

using Labels = std::vector<prometheus::ClientMetric::Label>;

// Compares names and values position by position, so the same labels in another order count as a
// different series.
bool sameLabels(const Labels& a, const Labels& b) {
  return std::ranges::equal(
      a, b, [](const auto& x, const auto& y) { return x.name == y.name && x.value == y.value; });
}

// Adds `family` to `out`. A family that an earlier source gave already takes only the series it
// lacks: where two sources give one figure, the earlier one in the sources' order wins.
void addFamily(std::vector<prometheus::MetricFamily>& out, const prometheus::MetricFamily& family) {
  auto known = std::ranges::find(out, family.name, &prometheus::MetricFamily::name);
  if (known == out.end()) {
    out.push_back(family);
    return;
  }
  // Help and type stay those of the first source. Growing `known->metric` leaves `known` valid,
  // since `out` itself does not change here.
  for (const auto& m : family.metric) {
    const bool given = std::ranges::any_of(
        known->metric, [&](const auto& k) { return sameLabels(k.label, m.label); });
    if (!given) known->metric.push_back(m);
  }
}

}  // namespace

std::vector<prometheus::MetricFamily> BuildFamilies(const Collection& c) {
  std::vector<prometheus::MetricFamily> out;
  for (auto& family : DeviceFamilies(c.devices)) out.push_back(std::move(family));
  for (const auto& [source, part] : c.parts) {
    for (const auto& family : part.families) addFamily(out, family);
  }
  Family listed("kestu_dcus",
                "DCUs the device tool listed in its last status table that succeeded: one that "
                "falls off the bus lowers it.");
  // Without a count no series is added, so MoveInto leaves the family out instead of reporting 0
  // devices.
  if (c.listedDevices) listed.Add({}, static_cast<double>(*c.listedDevices));
  listed.MoveInto(out);
  Family build("kestu_exporter_build_info", "Version of kestu-exporter, always 1.");
  build.Add({{"version", kVersion}}, 1);
  build.MoveInto(out);

  Family success("kestu_collector_success",
                 "Whether the source's last run succeeded (1) or failed (0).");
  Family duration("kestu_collector_duration_seconds", "Wall time of the source's last run.");
  // Keyed by name so the series come out sorted by source, whatever the order of the parts. The
  // pointers refer into `c`, which outlives them.
  std::map<std::string, const Part*> bySource;
  for (const auto& [source, part] : c.parts) bySource[source] = &part;
  for (const auto& [source, part] : bySource) {
    // A source without an answer counts as 0 and gets no duration below; its outcome is not read.
    success.Add({{"source", source}}, part->answered && part->outcome.success ? 1 : 0);
    if (part->answered) duration.Add({{"source", source}}, part->outcome.seconds);
  }
  success.MoveInto(out);
  duration.MoveInto(out);

  Family runs("kestu_tool_runs_total", "Runs of the device tool for the source since the start.",
              prometheus::MetricType::Counter);
  Family cpu("kestu_tool_cpu_seconds_total",
             "CPU time, user and system, of the device tool's runs for the source since the "
             "start, in seconds; the exporter's own CPU time leaves it out.",
             prometheus::MetricType::Counter);
  for (const ToolCost& t : c.tools) {
    runs.Add({{"source", t.source}}, static_cast<double>(t.runs));
    cpu.Add({{"source", t.source}}, t.cpuSeconds);
  }
  runs.MoveInto(out);
  cpu.MoveInto(out);
  return out;
}

}  // namespace kestu::exporter
