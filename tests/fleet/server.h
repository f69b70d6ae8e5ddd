#pragma once

// A query server for kestu-fleet's tests, started on a free loopback port with its data in a
// temporary folder and killed at the end of its scope: Prometheus, or VictoriaMetrics
// answering the same API. It scrapes the given targets every second as job "kestu".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/support/exporter.h"

namespace fleettest {

enum class Engine { kPrometheus, kVictoriaMetrics };

const char* EngineName(Engine e);

class QueryServer {
 public:
  // `web_config`, for Prometheus: a web configuration file that turns TLS on (and maybe basic
  // auth); its readiness and values are then asked over HTTPS with `client`.
  QueryServer(Engine engine, const std::vector<std::string>& targets,
              const std::string& web_config = "", testsupport::HttpOptions client = {});

  // Whether its binary is installed; the tests skip without it.
  static bool Installed(Engine engine);

  // Waits until it answers queries.
  bool Ready();
  // Scrapes these targets from now on: the configuration rewritten and read again (SIGHUP).
  void Retarget(const std::vector<std::string>& targets);
  std::string url() const {
    return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_);
  }
  int pid() const { return child_ ? child_->pid() : -1; }

  // The first value `expr` gives now, if any.
  std::optional<double> Value(const std::string& expr) const;
  // Polls until `expr` gives `want`, within `seconds`.
  bool Eventually(const std::string& expr, double want, int seconds = 60) const;

 private:
  std::string Config(const std::vector<std::string>& targets);

  Engine engine_;
  bool tls_ = false;
  testsupport::HttpOptions client_;
  e2e::TempDir dir_;
  int port_;
  std::unique_ptr<e2e::Child> child_;
};

// tests/fleet/fault-proxy in front of `upstream` on a free loopback port, answering as its
// mode says (see the script), killed at the end of its scope.
class FaultProxy {
 public:
  explicit FaultProxy(const std::string& upstream);
  bool Ready() const;
  void Set(const std::string& mode) const;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  e2e::TempDir dir_;
  int port_;
  std::string mode_;
  std::unique_ptr<e2e::Child> child_;
};

// URL-encodes `s` for a query string.
std::string Encode(const std::string& s);

// sh -c text that runs kestu-fleet against `url` with `flags` added.
std::string FleetCommand(const std::string& url, const std::string& flags = "");

}  // namespace fleettest
