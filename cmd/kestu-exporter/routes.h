#pragma once

// The exporter's routes: the landing page, the health and readiness checks and the metrics
// path (gzip when the client takes it).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/kestu-exporter/collection.h"
#include "lib/web/server.h"

namespace kestu::exporter {

struct RoutesOptions {
  std::string telemetryPath = "/metrics";
  std::vector<std::string> sources;  // the names a scrape's collect[] parameters may give
  unsigned maxRequests = 40;         // scrapes at once; 0: no limit
  bool exporterMetrics = true;       // the exporter's own process_* and scrape series
};

// The scrape's deadline from now: its time-out header less half a second, never more than a
// day; `fallback` when the header is missing or unreadable.
std::chrono::steady_clock::time_point ScrapeDeadline(const web::Request& request,
                                                     std::chrono::steady_clock::time_point now,
                                                     std::chrono::milliseconds fallback);

// A handler for web::Server. `collect` gives the collection of the sources named (all when none
// is) for one scrape by its deadline. A scrape's collect[] parameters name its sources; a name
// that is not one of `options.sources` gets a 400. A HEAD request runs no collection.
using CollectFunc = std::function<std::shared_ptr<const Collection>(
    std::chrono::steady_clock::time_point, const SourceNames&)>;
web::Handler NewRoutes(RoutesOptions options, std::chrono::milliseconds collectTimeout,
                       CollectFunc collect);

}  // namespace kestu::exporter
