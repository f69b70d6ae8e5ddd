#pragma once

// The metric families of one collection, built fresh for every scrape.

#include <prometheus/metric_family.h>

#include <string>
#include <vector>

#include "cmd/kestu-exporter/collection.h"

namespace kestu::exporter {

// Every family of `c`, in a fixed order; a family without series is left out. The process
// families appear only when `c` holds a process listing.
std::vector<prometheus::MetricFamily> BuildFamilies(const Collection& c);

// The families in the text exposition format.
std::string Expose(const std::vector<prometheus::MetricFamily>& families);

// A clock frequency text of the tool ("1600Mhz", "1.2GHz") in hertz, or nothing.
std::optional<double> ParseFrequency(std::string_view text);

}  // namespace kestu::exporter
