#include "cmd/kestu-exporter/routes.h"

#include <prometheus/collectable.h>

#include <algorithm>
#include <charconv>
#include <expected>

#include "cmd/kestu-exporter/exposition.h"
#include "cmd/kestu-exporter/families.h"
#include "cmd/kestu-exporter/self_metrics.h"
#include "lib/tasks/group.h"
#include "lib/text/sanitize.h"
#include "lib/web/gzip.h"

namespace kestu::exporter {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";

// The families of one scrape, built fresh from its collection.
class ScrapeCollectable : public prometheus::Collectable {
 public:
  ScrapeCollectable(const CollectFunc& collect, Clock::time_point deadline,
                    const SourceNames& sources)
      : collect_(collect), deadline_(deadline), sources_(sources) {}
  // An exception must not leave a collectable: it would end the process.
  std::vector<prometheus::MetricFamily> Collect() const override {
    try {
      auto c = collect_(deadline_, sources_);
      return BuildFamilies(c ? *c : Collection{});
    } catch (...) {
      return BuildFamilies(Collection{});
    }
  }

 private:
  const CollectFunc& collect_;
  Clock::time_point deadline_;
  const SourceNames& sources_;
};

std::string landingPage(const std::string& telemetryPath) {
  return "<!DOCTYPE html>\n<html>\n<head><title>kestu-exporter</title></head>\n<body>\n"
         "<h1>kestu-exporter</h1>\n<p>DCU accelerators of this host as Prometheus metrics.</p>\n"
         "<p><a href=\"" +
         telemetryPath + "\">Metrics</a></p>\n</body>\n</html>\n";
}

web::Response text(int status, std::string body) {
  web::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Holds one of the scrape slots for the life of a scrape.
class Slot {
 public:
  Slot(std::atomic<unsigned>& inFlight, unsigned max) : inFlight_(inFlight) {
    held_ = inFlight_.fetch_add(1) < max || max == 0;
  }
  ~Slot() { inFlight_.fetch_sub(1); }
  bool Held() const { return held_; }

 private:
  std::atomic<unsigned>& inFlight_;
  bool held_ = false;
};

// What the metrics path shares between scrapes.
struct Scrapes {
  std::atomic<unsigned> inFlight{0};
  ScrapeCounts counts;
};

web::Response exposition(const RoutesOptions& options, const CollectFunc& collect,
                         Clock::time_point deadline, const SourceNames& sources,
                         const Scrapes& scrapes) {
  // The exporter's own figures are read on a pool thread while the sources run, off the
  // scrape's path.
  ScrapeCollectable scrape(collect, deadline, sources);
  SelfFigures self;
  std::vector<prometheus::MetricFamily> families;
  {
    tasks::Group group;
    if (options.exporterMetrics) group.Run([&self] { self = ReadSelfFigures(); });
    group.Run([&] { families = scrape.Collect(); });
    group.Wait();
  }
  if (options.exporterMetrics) {
    for (auto& f : ProcessFamilies(self)) families.push_back(std::move(f));
    families.push_back(scrapes.counts.Family());
  }
  web::Response r = text(200, Expose(families));
  r.content_type = kExpositionType;
  return r;
}

void compressIfAccepted(const web::Request& request, web::Response& r) {
  r.headers.emplace_back("Vary", "Accept-Encoding");
  auto accept = request.headers.find("accept-encoding");
  if (accept == request.headers.end() || !web::AcceptsGzip(accept->second)) return;
  if (auto packed = web::Gzip(r.body)) {
    r.body = std::move(*packed);
    r.headers.emplace_back("Content-Encoding", "gzip");
  }
}

// The sources of a scrape's collect[] parameters, or the first name that is none of `known`.
std::expected<SourceNames, std::string> askedSources(const web::Request& request,
                                                     const std::vector<std::string>& known) {
  SourceNames asked;
  for (const auto& [key, value] : request.query) {
    if (key != "collect[]") continue;
    if (std::ranges::find(known, value) == known.end()) return std::unexpected(value);
    asked.insert(value);
  }
  return asked;
}

web::Response unknownSource(const std::string& name, const std::vector<std::string>& known) {
  std::string list;
  for (const auto& k : known) list += (list.empty() ? "" : ", ") + k;
  return text(400, "unknown source \"" + kestu::text::Sanitize(name) +
                       "\" in collect[]; the sources are: " + list + "\n");
}

}  // namespace

Clock::time_point ScrapeDeadline(const web::Request& request, Clock::time_point now,
                                 std::chrono::milliseconds fallback) {
  auto it = request.headers.find("x-prometheus-scrape-timeout-seconds");
  if (it == request.headers.end()) return now + fallback;
  double seconds = 0;
  const std::string& v = it->second;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
  if (ec != std::errc{} || end != v.data() + v.size() || !(seconds > 0)) return now + fallback;
  seconds = std::min(seconds, 86400.0);
  // Leave half a second to answer in; a time-out shorter than a second keeps half of itself.
  double budget = seconds > 1 ? seconds - 0.5 : seconds / 2;
  return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget));
}

web::Handler NewRoutes(RoutesOptions options, std::chrono::milliseconds collectTimeout,
                       CollectFunc collect) {
  auto scrapes = std::make_shared<Scrapes>();
  return [options = std::move(options), collectTimeout, collect = std::move(collect),
          scrapes](const web::Request& request) -> web::Response {
    if (request.method != "GET" && request.method != "HEAD") {
      web::Response r = text(405, "Method Not Allowed\n");
      r.headers.emplace_back("Allow", "GET, HEAD");
      return r;
    }
    if (request.path == options.telemetryPath) {
      // A client checking that the path answers: no tool runs for it.
      if (request.method == "HEAD") {
        web::Response r = text(200, "");
        r.content_type = kExpositionType;
        r.length_unknown = true;
        return r;
      }
      auto sources = askedSources(request, options.sources);
      if (!sources) return unknownSource(sources.error(), options.sources);
      Slot slot(scrapes->inFlight, options.maxRequests);
      web::Response r = text(503, "Too many scrapes in flight\n");
      if (slot.Held()) {
        try {
          r = exposition(options, collect, ScrapeDeadline(request, Clock::now(), collectTimeout),
                         *sources, *scrapes);
        } catch (...) {
          r = text(500, "Internal Server Error\n");
        }
      }
      scrapes->counts.Count(r.status);
      if (r.status == 200) compressIfAccepted(request, r);
      return r;
    }
    if (request.path == "/") {
      web::Response r = text(200, landingPage(options.telemetryPath));
      r.content_type = "text/html; charset=utf-8";
      return r;
    }
    // Both answer once the server listens: the collector is built before it, and a failing
    // source costs its own series, never the exporter's readiness.
    if (request.path == "/-/healthy" || request.path == "/-/ready") return text(200, "OK\n");
    return text(404, "Not Found\n");
  };
}

}  // namespace kestu::exporter
