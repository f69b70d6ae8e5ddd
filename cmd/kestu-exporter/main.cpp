// kestu-exporter: wiring only. Flags, the package start-ups, the collector and the server.

#include <malloc.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cmd/kestu-exporter/collector.h"
#include "cmd/kestu-exporter/flags.h"
#include "cmd/kestu-exporter/routes.h"
#include "cmd/kestu-exporter/version.h"
#include "docker/find.h"
#include "gpu/hysmi.h"
#include "lib/text/sanitize.h"
#include "lib/web/server.h"
#include "utils/init.h"

namespace {

using namespace kestu::exporter;

void fail(const std::string& message) {
  std::fprintf(stderr, "kestu-exporter: %s\n", text::Sanitize(message).c_str());
}

// Blocks the stop signals in every thread to come, so only the wait below receives them.
sigset_t blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

// The heap is shared (see main), so a burst of concurrent scrapes leaves freed pages in the
// middle of it that the allocator keeps resident. The last request out hands them back; under
// steady load nobody is last and nothing is trimmed.
web::Handler trimWhenIdle(web::Handler inner) {
  struct Busy {
    explicit Busy(std::atomic<unsigned>& count) : count_(count) { count_.fetch_add(1); }
    ~Busy() {
      if (count_.fetch_sub(1) == 1) malloc_trim(0);
    }
    std::atomic<unsigned>& count_;
  };
  auto busy = std::make_shared<std::atomic<unsigned>>(0);
  return [inner = std::move(inner), busy](const web::Request& request) {
    Busy held(*busy);
    return inner(request);
  };
}

int serve(const Flags& flags) {
  web::ServerOptions server;
  server.listen_addresses = {flags.listenAddress};
  if (!flags.webConfigFile.empty()) {
    auto config = web::LoadWebConfig(flags.webConfigFile);
    if (!config) {
      fail(config.error());
      return 1;
    }
    server.config = std::move(*config);
  }
  // A client that hangs up mid-answer must cost its connection, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  kestu::utils::Init();
  kestu::gpu::Init();
  kestu::docker::Init();
  sigset_t stop = blockStopSignals();

  CollectorOptions collect;
  collect.processes = flags.collectProcesses;
  collect.timeout = flags.collectTimeout;
  Collector collector(collect);
  auto routes = NewRoutes({flags.telemetryPath, flags.maxRequests}, flags.collectTimeout,
                          [&collector](auto deadline) { return collector.Collect(deadline); });
  auto running = web::Server::Start(std::move(server), trimWhenIdle(std::move(routes)));
  if (!running) {
    fail(running.error());
    return 1;
  }
  std::fprintf(stderr, "kestu-exporter %s listening on %s, port %u\n", kVersion,
               text::Sanitize(flags.listenAddress).c_str(), (*running)->Port());
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Scrapes are served on a thread per connection and collected on pool threads; one shared
  // heap keeps each of them from growing an arena of its own, and a flooding tool's large
  // buffer lives in its own mapping, handed back when freed.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  auto flags = ParseFlags(std::vector<std::string>(argv + 1, argv + argc));
  if (!flags) {
    std::fprintf(stderr, "kestu-exporter: %s\n%s", flags.error().c_str(), Usage().c_str());
    return 2;
  }
  if (flags->help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (flags->version) {
    std::printf("kestu-exporter %s\n", kVersion);
    return 0;
  }
  return serve(*flags);
}
