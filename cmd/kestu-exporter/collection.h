#pragma once

// What one collection gave: each source's part (its families, its devices and how its run
// went), in the sources' order, and the device records merged from the device sources' parts.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cmd/kestu-exporter/source.h"
#include "sources/devices.h"

namespace kestu::exporter {

struct Collection {
  // Every source the collection was asked for, a source without a result as a failed part.
  std::vector<std::pair<std::string, Part>> parts;
  std::map<int64_t, sources::Device> devices;  // merged from the device sources' parts
};

}  // namespace kestu::exporter
