/*
 * Calls the handler that NewRoutes returns directly with hand-built requests, so no server or
 * socket takes part. The collect callback passed in stands for the sources: it gives an empty
 * collection, records the names it was asked for, or blocks to keep scrapes in flight. The checks
 * then read the status, headers and body that come back. The deadline arithmetic is tested apart
 * from the handler, with a fixed time as now.
 */
#include "cmd/kestu-exporter/routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <optional>
#include <thread>

namespace kestu::exporter {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Query and headers start empty; a test that needs them sets them afterwards, with header names in
// lower case as the handler looks them up.
web::Request get(std::string path, std::string method = "GET") {
  return web::Request{std::move(method), std::move(path), {}, {}};
}

// The source list stays empty, so with these options alone a collect[] parameter gets a 400. The
// exporter's own series stay on.
RoutesOptions options(std::string path, unsigned maxRequests) {
  RoutesOptions o;
  o.telemetryPath = std::move(path);
  o.maxRequests = maxRequests;
  return o;
}

// Gives an empty collection, not a null one, whatever deadline and sources are asked for.
CollectFunc emptyCollection() {
  return [](Clock::time_point, const SourceNames&) { return std::make_shared<const Collection>(); };
}

TEST(Routes, PathsAndMethods) {
  auto routes = NewRoutes(options("/m", 4), 5s, emptyCollection());
  // With the metrics path moved to /m, the default /metrics must be a 404, and so must /m/, as
  // paths are compared whole. The method is checked before the path, so DELETE on / is a 405.
  struct Case {
    std::string method, path;
    int status;
    std::string contentType, bodyHas;
  } cases[] = {
      {"GET", "/m", 200, "text/plain; version=0.0.4; charset=utf-8", "kestu_exporter_build_info{"},
      {"HEAD", "/m", 200, "text/plain; version=0.0.4; charset=utf-8", ""},
      {"GET", "/", 200, "text/html; charset=utf-8", "<a href=\"/m\">"},
      {"GET", "/-/healthy", 200, "text/plain; charset=utf-8", "OK"},
      {"GET", "/-/ready", 200, "text/plain; charset=utf-8", "OK"},
      {"GET", "/metrics", 404, "text/plain; charset=utf-8", ""},
      {"GET", "/m/", 404, "text/plain; charset=utf-8", ""},
      {"POST", "/m", 405, "text/plain; charset=utf-8", ""},
      {"DELETE", "/", 405, "text/plain; charset=utf-8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    web::Response r = routes(get(c.path, c.method));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.contentType);
    // An empty bodyHas is found at position 0 of any body, so those cases check no text.
    EXPECT_NE(r.body.find(c.bodyHas), std::string::npos) << r.body;
    if (c.status == 405) {
      // ASSERT, as headers[0] is read next and must exist.
      ASSERT_EQ(r.headers.size(), 1u);
      EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Allow", "GET, HEAD"}));
    }
  }
}

TEST(Routes, ScrapesPastTheLimitGet503) {
  std::latch started(2);
  std::promise<void> release;
  // Shared, because several scrapes wait on it from different threads. Once set it stays ready, so
  // later scrapes pass straight through.
  auto gate = release.get_future().share();
  auto routes = NewRoutes(options("/metrics", 2), 5s, [&](Clock::time_point, const SourceNames&) {
    started.count_down();
    gate.wait();
    return std::make_shared<const Collection>();
  });
  std::vector<std::future<web::Response>> held;
  for (int i = 0; i < 2; ++i)
    held.push_back(std::async(std::launch::async, [&] { return routes(get("/metrics")); }));
  // Both scrapes must be inside collect, holding both slots, before the third is sent. Otherwise
  // the third could win a slot and block this thread on the gate, which is only opened further
  // down.
  started.wait();
  EXPECT_EQ(routes(get("/metrics")).status, 503);
  EXPECT_EQ(routes(get("/-/healthy")).status, 200);  // only scrapes count
  release.set_value();
  // get() returns once the handler has, so both slots are given back and both 200s counted before
  // the next scrape.
  for (auto& f : held) EXPECT_EQ(f.get().status, 200);
  web::Response after = routes(get("/metrics"));  // the slots are free again
  EXPECT_EQ(after.status, 200);
  // Scrapes are counted by their answer, this one not yet.
  EXPECT_NE(after.body.find("\npromhttp_metric_handler_requests_total{code=\"200\"} 2\n"),
            std::string::npos)
      << after.body;
  // The refused scrape is counted too, though it never reached the collect callback.
  EXPECT_NE(after.body.find("\npromhttp_metric_handler_requests_total{code=\"503\"} 1\n"),
            std::string::npos);
}

// A scrape's collect[] parameters name the sources it collects; a name the exporter does not
// have gets a 400 that names it, and nothing runs. HEAD runs no collection either.
TEST(Routes, CollectParametersAndHead) {
  // Needs no lock: the requests are sent one after another, and a handler call returns only after
  // its collection has ended.
  std::vector<SourceNames> asked;
  RoutesOptions o = options("/metrics", 4);
  // The 400 answer lists the names in this order.
  o.sources = {"all", "status", "meminfo"};
  auto routes = NewRoutes(o, 5s, [&](Clock::time_point, const SourceNames& sources) {
    asked.push_back(sources);
    return std::make_shared<const Collection>();
  });
  auto scrape = [&](std::vector<std::pair<std::string, std::string>> query,
                    std::string method = "GET") {
    web::Request r = get("/metrics", std::move(method));
    r.query = std::move(query);
    return routes(r);
  };
  // The unknown-source case puts a valid name first: one bad name refuses the whole request, with
  // no collection for the good one. The escape byte in the bad name comes back as a question mark.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> query;
    int status;
    std::optional<SourceNames> collected;  // none: no collection ran
    std::string bodyHas;
  } cases[] = {
      {"no parameter: every source", {}, 200, SourceNames{}, "kestu_exporter_build_info"},
      {"two sources",
       {{"collect[]", "status"}, {"collect[]", "all"}},
       200,
       SourceNames{"all", "status"},
       ""},
      {"other parameters are no sources",
       {{"debug", "1"}, {"collect", "x"}},
       200,
       SourceNames{},
       ""},
      {"an unknown source",
       {{"collect[]", "status"}, {"collect[]", "gpu\x1b[2J"}},
       400,
       std::nullopt,
       "unknown source \"gpu?[2J\" in collect[]; the sources are: all, status, meminfo\n"},
      {"an empty name", {{"collect[]", ""}}, 400, std::nullopt, "unknown source \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The callback appends to one vector for every case, so what the last case left must go first.
    asked.clear();
    web::Response r = scrape(c.query);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.bodyHas), std::string::npos) << r.body;
    if (c.collected) {
      // Exactly one collection per scrape, even when two sources are named.
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0], *c.collected);
    } else {
      EXPECT_TRUE(asked.empty());
    }
  }
  asked.clear();
  web::Response head = scrape({}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.content_type, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_TRUE(asked.empty()) << "a HEAD request ran a collection";
}

TEST(Routes, ZeroMaxRequestsMeansNoLimit) {
  constexpr int kScrapes = 12;
  std::latch started(kScrapes);
  auto routes = NewRoutes(options("/metrics", 0), 5s, [&](Clock::time_point, const SourceNames&) {
    // Returns only when all 12 scrapes have arrived. If a limit refused even one, the others would
    // wait forever, so that error shows as a hang, not as a failed check.
    started.arrive_and_wait();  // every scrape in flight at once
    return std::make_shared<const Collection>();
  });
  std::vector<std::future<web::Response>> held;
  for (int i = 0; i < kScrapes; ++i)
    held.push_back(std::async(std::launch::async, [&] { return routes(get("/metrics")); }));
  for (auto& f : held) EXPECT_EQ(f.get().status, 200);
}

TEST(Routes, GzipOnlyWhenAcceptedAndOwnSeriesOnlyWhenWanted) {
  auto routes = NewRoutes(options("/metrics", 4), 5s, emptyCollection());
  web::Request plain = get("/metrics"), packed = get("/metrics");
  packed.headers["accept-encoding"] = "br, gzip";
  web::Response p = routes(plain), z = routes(packed);
  EXPECT_NE(p.body.find("process_cpu_seconds_total"), std::string::npos);
  ASSERT_GE(z.body.size(), 2u);
  // Every gzip stream begins with these two bytes.
  EXPECT_EQ(z.body.substr(0, 2), "\x1f\x8b");
  EXPECT_LT(z.body.size(), p.body.size());
  auto has = [](const web::Response& r, std::pair<std::string, std::string> header) {
    return std::ranges::find(r.headers, header) != r.headers.end();
  };
  EXPECT_TRUE(has(z, {"Content-Encoding", "gzip"}));
  EXPECT_FALSE(has(p, {"Content-Encoding", "gzip"}));
  // Vary is set on the uncompressed answer as well, so that a cache does not hand one form to a
  // client that asked for the other.
  EXPECT_TRUE(has(p, {"Vary", "Accept-Encoding"}));

  RoutesOptions without = options("/metrics", 4);
  without.exporterMetrics = false;
  // The handler is a temporary, but the response is returned by value and outlives it.
  web::Response bare = NewRoutes(without, 5s, emptyCollection())(plain);
  EXPECT_EQ(bare.body.find("process_"), std::string::npos);
  EXPECT_EQ(bare.body.find("promhttp_"), std::string::npos);
  EXPECT_NE(bare.body.find("kestu_exporter_build_info"), std::string::npos);
}

TEST(Routes, ScrapeDeadlineFromTheTimeoutHeader) {
  // The clock's epoch will do, as only the difference from now is compared.
  const Clock::time_point now{};
  // Above one second, half a second is taken off: 10 gives 9.5s. At or below, half is kept: 0.8
  // gives 400ms. 1e9 is first cut to 86400s, then gives 86399.5s. Zero, negative numbers, words
  // and trailing text such as 10s fall back to 3s.
  const std::pair<const char*, Clock::duration> cases[] = {
      {"10", 9500ms}, {"2.5", 2s}, {"0.8", 400ms}, {"0", 3s},
      {"-1", 3s},     {"abc", 3s}, {"10s", 3s},    {"1e9", 86399500ms},
  };
  for (const auto& [header, want] : cases) {
    web::Request r = get("/metrics");
    r.headers["x-prometheus-scrape-timeout-seconds"] = header;
    EXPECT_EQ(ScrapeDeadline(r, now, 3s) - now, want) << header;
  }
  EXPECT_EQ(ScrapeDeadline(get("/metrics"), now, 3s) - now, 3s);
}

}  // namespace
}  // namespace kestu::exporter
