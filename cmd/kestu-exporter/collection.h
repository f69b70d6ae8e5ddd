#pragma once

// What one collection gave: each source's part (its families, its devices and how its run
// went), in the sources' order.

#include <string>
#include <utility>
#include <vector>

#include "cmd/kestu-exporter/source.h"

namespace kestu::exporter {

struct Collection {
  // Every source the collection was asked for, a source without a result as a failed part.
  std::vector<std::pair<std::string, Part>> parts;
};

}  // namespace kestu::exporter
