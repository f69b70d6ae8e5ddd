#pragma once

// The metric families of one collection, built for every scrape.

#include <prometheus/metric_family.h>

#include <string>
#include <vector>

#include "cmd/kestu-exporter/collection.h"

namespace kestu::exporter {

// The device families of the merged records, every other source's families in the sources'
// order, then the exporter's build and, for every source of the collection, whether its last
// run succeeded and, where one ended, how long it took. Two sources that give the same family
// make one; a series of it that both give comes from the earlier source.
std::vector<prometheus::MetricFamily> BuildFamilies(const Collection& c);

}  // namespace kestu::exporter
