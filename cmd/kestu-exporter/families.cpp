#include "cmd/kestu-exporter/families.h"

#include <prometheus/text_serializer.h>

#include <map>
#include <sstream>

#include "cmd/kestu-exporter/family.h"
#include "cmd/kestu-exporter/version.h"

namespace kestu::exporter {

std::vector<prometheus::MetricFamily> BuildFamilies(const Collection& c) {
  std::vector<prometheus::MetricFamily> out;
  for (const auto& [source, part] : c.parts)
    out.insert(out.end(), part.families.begin(), part.families.end());
  Family build("kestu_exporter_build_info", "Version of kestu-exporter, always 1.");
  build.Add({{"version", kVersion}}, 1);
  build.MoveInto(out);

  Family success("kestu_collector_success",
                 "Whether the source's last run succeeded (1) or failed (0).");
  Family duration("kestu_collector_duration_seconds", "Wall time of the source's last run.");
  std::map<std::string, Outcome> bySource;
  for (const auto& [source, part] : c.parts) bySource[source] = part.outcome;
  for (const auto& [source, o] : bySource) {
    success.Add({{"source", source}}, o.success ? 1 : 0);
    duration.Add({{"source", source}}, o.seconds);
  }
  success.MoveInto(out);
  duration.MoveInto(out);
  return out;
}

std::string Expose(const std::vector<prometheus::MetricFamily>& families) {
  std::ostringstream s;
  prometheus::TextSerializer().Serialize(s, families);
  return s.str();
}

}  // namespace kestu::exporter
