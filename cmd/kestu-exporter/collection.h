#pragma once

// What one collection gave: each source's part (its families, its devices and how its run
// went), in the sources' order, and the device records merged from the device sources' parts.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cmd/kestu-exporter/source.h"
#include "sources/devices.h"

namespace kestu::exporter {

// The sources a scrape asks for by name; empty: every source.
using SourceNames = std::set<std::string, std::less<>>;

// What the device tool's runs for one source have cost since the start.
struct ToolCost {
  std::string source;
  uint64_t runs = 0;
  double cpuSeconds = 0;  // of the tool's processes, user and system
};

struct Collection {
  // Every source the collection was asked for, a source without a result as a failed part.
  std::vector<std::pair<std::string, Part>> parts;
  std::map<int64_t, sources::Device> devices;  // merged from the device sources' parts
  std::vector<ToolCost> tools;  // of the sources of `parts` that run the tool, as they ended
  // How many devices the last status table that succeeded listed, with the status source in
  // `parts`; none before the first.
  std::optional<size_t> listedDevices;
};

}  // namespace kestu::exporter
