#include "cmd/kestu-exporter/routes.h"

#include <prometheus/collectable.h>

#include <charconv>

#include "cmd/kestu-exporter/families.h"

namespace kestu::exporter {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";

// The families of one scrape, built fresh from its collection.
class ScrapeCollectable : public prometheus::Collectable {
 public:
  ScrapeCollectable(const CollectFunc& collect, Clock::time_point deadline)
      : collect_(collect), deadline_(deadline) {}
  // An exception must not leave a collectable: it would end the process.
  std::vector<prometheus::MetricFamily> Collect() const override {
    try {
      auto c = collect_(deadline_);
      return BuildFamilies(c ? *c : Collection{});
    } catch (...) {
      return BuildFamilies(Collection{});
    }
  }

 private:
  const CollectFunc& collect_;
  Clock::time_point deadline_;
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
    held_ = inFlight_.fetch_add(1) < max;
  }
  ~Slot() { inFlight_.fetch_sub(1); }
  bool Held() const { return held_; }

 private:
  std::atomic<unsigned>& inFlight_;
  bool held_ = false;
};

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
  auto inFlight = std::make_shared<std::atomic<unsigned>>(0);
  return [options = std::move(options), collectTimeout, collect = std::move(collect),
          inFlight](const web::Request& request) -> web::Response {
    if (request.method != "GET" && request.method != "HEAD") {
      web::Response r = text(405, "Method Not Allowed\n");
      r.headers.emplace_back("Allow", "GET, HEAD");
      return r;
    }
    if (request.path == options.telemetryPath) {
      Slot slot(*inFlight, options.maxRequests);
      if (!slot.Held()) return text(503, "Too many scrapes in flight\n");
      auto deadline = ScrapeDeadline(request, Clock::now(), collectTimeout);
      ScrapeCollectable scrape(collect, deadline);
      web::Response r = text(200, Expose(scrape.Collect()));
      r.content_type = kExpositionType;
      return r;
    }
    if (request.path == "/") {
      web::Response r = text(200, landingPage(options.telemetryPath));
      r.content_type = "text/html; charset=utf-8";
      return r;
    }
    if (request.path == "/-/healthy") return text(200, "OK\n");
    return text(404, "Not Found\n");
  };
}

}  // namespace kestu::exporter
