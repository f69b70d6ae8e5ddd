// kestu-exporter: wiring only. Flags, the log, the package start-ups, the collector and the
// server; then signals: SIGHUP re-reads the web config, SIGINT and SIGTERM stop.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cmd/kestu-exporter/collector.h"
#include "cmd/kestu-exporter/flags.h"
#include "cmd/kestu-exporter/logger.h"
#include "cmd/kestu-exporter/routes.h"
#include "cmd/kestu-exporter/source_log.h"
#include "cmd/kestu-exporter/version.h"
#include "docker/find.h"
#include "gpu/hysmi.h"
#include "lib/exec/exec.h"
#include "lib/text/sanitize.h"
#include "lib/web/server.h"
#include "lib/web/systemd.h"
#include "utils/init.h"

namespace exec = kestu::exec;
namespace web = kestu::web;

namespace {

using namespace kestu::exporter;

// Blocks the signals the main thread waits for in every thread to come, so only the wait
// below receives them.
sigset_t blockSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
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

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// The sockets systemd passed, taken once: the variables go, so that no child inherits them.
std::expected<std::vector<int>, std::string> takePassedSockets() {
  auto fds = web::PassedSockets(std::getenv("LISTEN_PID"), std::getenv("LISTEN_FDS"), getpid());
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  return fds;
}

// Logs what the config in force should tell an operator (a certificate out of its validity):
// all of it at the start and after a reload, else only what is new since the last look, so a
// certificate that expires while the exporter runs is said once.
void warnOfConfig(const web::Server& server, const Flags& flags, Logger& log,
                  std::vector<std::string>& told, bool all) {
  std::vector<std::string> now = server.Warnings(std::chrono::system_clock::now());
  for (const std::string& warning : now)
    if (all || std::ranges::find(told, warning) == told.end())
      log.Warn(warning, {{"file", flags.webConfigFile}});
  told = std::move(now);
}

// How long the main thread waits for a signal: until the certificate in force becomes valid
// or runs out, so that its warning comes at once, and at most a minute (a clock set forward
// is caught up with then).
timespec untilWarningsChange(const web::Server& server) {
  auto now = std::chrono::system_clock::now();
  auto left = std::chrono::ceil<std::chrono::milliseconds>(
      server.NextWarningChange(now).value_or(now + std::chrono::minutes(1)) - now);
  left = std::clamp(left, std::chrono::milliseconds(100), std::chrono::milliseconds(60'000));
  return {static_cast<time_t>(left.count() / 1000),
          static_cast<long>(left.count() % 1000) * 1'000'000};
}

// SIGHUP: the web config file again, for the connections to come. The listeners stay; a file
// that cannot be used leaves the config in force and says why. True when a new one was taken.
bool reload(web::Server& server, const Flags& flags, Logger& log) {
  if (flags.webConfigFile.empty()) {
    log.Info("reload: no web config file, nothing to re-read");
    return false;
  }
  auto config = web::LoadWebConfig(flags.webConfigFile);
  auto taken = config ? server.Reload(*config) : std::unexpected(config.error());
  if (!taken) {
    log.Error("web config not reloaded, the old one stays in force", {{"err", taken.error()}});
    return false;
  }
  log.Info("web config reloaded",
           {{"file", flags.webConfigFile},
            {"tls", config->tls ? "on" : "off"},
            {"basic_auth", config->basic_auth_users.empty() ? "off" : "on"}});
  return true;
}

// The device tool that --hy-smi.path names, made absolute; empty when none is given. It must
// be a regular file this user may run: a wrong path fails the start, not every scrape after.
std::expected<std::string, std::string> toolPath(const std::string& given) {
  if (given.empty()) return "";
  std::error_code error;
  std::string path = std::filesystem::absolute(given, error).lexically_normal().string();
  if (error) path = given;
  if (auto runnable = kestu::exec::CheckRunnable(path); !runnable)
    return std::unexpected("--hy-smi.path=" + kestu::text::Sanitize(given) + ": " +
                           runnable.error());
  return path;
}

int serve(const Flags& flags, Logger& log) {
  // Before anything else: a SIGHUP during the start must not end the process.
  sigset_t signals = blockSignals();
  web::ServerOptions server;
  if (flags.systemdSocket) {
    auto fds = takePassedSockets();
    if (!fds) {
      log.Error("cannot start", {{"err", fds.error()}});
      return 1;
    }
    server.listen_addresses.clear();
    server.inherited_sockets = *fds;
  } else {
    server.listen_addresses = flags.listenAddresses;
  }
  if (!flags.webConfigFile.empty()) {
    auto config = web::LoadWebConfig(flags.webConfigFile);
    if (!config) {
      log.Error("cannot start", {{"err", config.error()}});
      return 1;
    }
    server.config = std::move(*config);
  }
  bool tls = server.config.tls.has_value();
  bool auth = !server.config.basic_auth_users.empty();
  // A client that hangs up mid-answer must cost its connection, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  kestu::utils::Init();
  kestu::gpu::Init();
  kestu::docker::Init();

  auto tool = toolPath(flags.toolPath);
  if (!tool) {
    log.Error("cannot start", {{"err", tool.error()}});
    return 1;
  }
  CollectorOptions collect;
  collect.toolPath = *tool;
  collect.processes = flags.collectProcesses;
  collect.processesMax = flags.processesMax;
  collect.jobs = flags.collectJobs;
  collect.timeout = flags.collectTimeout;
  collect.off = flags.sourcesOff;
  SourceLog sourceLog(log);
  collect.log = &sourceLog;
  Collector collector(collect);
  RoutesOptions routesOptions;
  routesOptions.telemetryPath = flags.telemetryPath;
  routesOptions.maxRequests = flags.maxRequests;
  routesOptions.exporterMetrics = !flags.disableExporterMetrics;
  routesOptions.sources = collector.Names();
  auto routes = NewRoutes(routesOptions, flags.collectTimeout,
                          [&collector](auto deadline, const SourceNames& sources) {
                            return collector.Collect(deadline, sources);
                          });
  auto running = web::Server::Start(std::move(server), trimWhenIdle(std::move(routes)));
  if (!running) {
    log.Error("cannot start", {{"err", running.error()}});
    return 1;
  }
  std::vector<std::string> ports;
  for (auto port : (*running)->Ports()) ports.push_back(std::to_string(port));
  log.Info("kestu-exporter started",
           {{"version", kVersion},
            {"listen", flags.systemdSocket ? "systemd sockets" : joined(flags.listenAddresses)},
            {"ports", joined(ports)},
            {"tls", tls ? "on" : "off"},
            {"basic_auth", auth ? "on" : "off"}});
  std::vector<std::string> told;
  warnOfConfig(**running, flags, log, told, true);
  int stopped = 0;
  for (;;) {
    const timespec wait = untilWarningsChange(**running);
    int signal = sigtimedwait(&signals, nullptr, &wait);
    if (signal < 0) {
      if (errno == EAGAIN) warnOfConfig(**running, flags, log, told, false);
      continue;
    }
    if (signal != SIGHUP) {
      stopped = signal;
      break;
    }
    if (reload(**running, flags, log)) warnOfConfig(**running, flags, log, told, true);
  }
  log.Info("kestu-exporter stopping", {{"signal", stopped == SIGINT ? "SIGINT" : "SIGTERM"}});
  // The server and the collector wait for their runs on the way out; a hung tool would hold
  // the stop for up to --collect.timeout, so the runs in flight are ended instead.
  exec::CancelAll();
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
  Logger log(flags->logLevel, flags->logFormat);
  return serve(*flags, log);
}
