/*
 * Runs a real query server, or a fault proxy in front of one, as a child process and talks to it
 * over loopback HTTP. Constructors write their files into a temporary folder before starting the
 * child that reads them, and return without waiting, so callers go through Ready() first. After
 * that Eventually() polls Value(), which sends one encoded query and parses the JSON reply. Later
 * changes reach the running child through the same files: Retarget() rewrites the scrape
 * configuration and Set() the proxy's mode.
 */
#include "tests/fleet/server.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/exporter.h"

namespace fleettest {

using namespace std::chrono_literals;

// Installed() also uses this as the file name under /usr/bin, so it must match the binary's name
// exactly.
const char* EngineName(Engine e) {
  return e == Engine::kPrometheus ? "prometheus" : "victoria-metrics";
}

bool QueryServer::Installed(Engine engine) {
  return access((std::string("/usr/bin/") + EngineName(engine)).c_str(), X_OK) == 0;
}

QueryServer::QueryServer(Engine engine, const std::vector<std::string>& targets,
                         const std::string& web_config, testsupport::HttpOptions client)
    : engine_(engine),
      tls_(!web_config.empty()),
      client_(std::move(client)),
      port_(testsupport::FreePort()) {
  std::string list;
  // The first target opens without a comma: a:1 and b:2 give 'a:1', 'b:2', and no targets leave an
  // empty list.
  for (const auto& t : targets) list += (list.empty() ? "'" : ", '") + t + "'";
  const std::string config =
      dir_.Write("scrape.yml",
                 "global:\n  scrape_interval: 1s\n  scrape_timeout: 900ms\n"
                 "scrape_configs:\n  - job_name: kestu\n    static_configs:\n      - targets: [" +
                     list + "]\n");
  const std::string listen = "127.0.0.1:" + std::to_string(port_);
  std::vector<std::string> argv;
  if (engine == Engine::kPrometheus) {
    argv = {"prometheus", "--config.file=" + config, "--storage.tsdb.path=" + dir_.path() + "/data",
            "--web.listen-address=" + listen, "--log.level=error"};
    if (!web_config.empty()) argv.push_back("--web.config.file=" + web_config);
  } else {
    // Its queries see samples up to a second old, not the default half minute.
    argv = {"victoria-metrics",
            "-promscrape.config=" + config,
            "-storageDataPath=" + dir_.path() + "/data",
            "-httpListenAddr=" + listen,
            "-search.latencyOffset=1s",
            "-loggerLevel=ERROR"};
  }
  child_ = std::make_unique<e2e::Child>(argv);
}

// Keeps the file name the constructor used, since the running server was given that path on its
// command line.
std::string QueryServer::Config(const std::vector<std::string>& targets) {
  std::string list;
  for (const auto& t : targets) list += (list.empty() ? "'" : ", '") + t + "'";
  return dir_.Write(
      "scrape.yml",
      "global:\n  scrape_interval: 1s\n  scrape_timeout: 900ms\n"
      "scrape_configs:\n  - job_name: kestu\n    static_configs:\n      - targets: [" +
          list + "]\n");
}

void QueryServer::Retarget(const std::vector<std::string>& targets) {
  Config(targets);
  // The file must be complete before the signal. Nothing here waits for the reload, so callers
  // poll for its effect.
  kill(pid(), SIGHUP);
}

bool QueryServer::Ready() {
  const std::string path = engine_ == Engine::kPrometheus ? "/-/ready" : "/health";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (testsupport::HttpGet(url() + path, client_).status == 200) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

FaultProxy::FaultProxy(const std::string& upstream) : port_(testsupport::FreePort()) {
  mode_ = dir_.Write("mode", "pass");
  child_ = std::make_unique<e2e::Child>(
      std::vector<std::string>{std::string(KESTU_SOURCE_DIR) + "/tests/fleet/fault-proxy",
                               std::to_string(port_), upstream, mode_});
}

bool FaultProxy::Ready() const {
  for (int i = 0; i < 100; ++i) {
    if (testsupport::HttpGet(url() + "/api/v1/query?query=up").status == 200) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The temporary stream closes at the end of the statement, so the mode is on disk when this
// returns.
void FaultProxy::Set(const std::string& mode) const { std::ofstream(mode_) << mode; }

std::string Encode(const std::string& s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would be invalid for isalnum and as a kHex index. '{' is
  // 0x7B: 7 and 11 give %7B.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<double> QueryServer::Value(const std::string& expr) const {
  auto reply = testsupport::HttpGet(url() + "/api/v1/query?query=" + Encode(expr), client_);
  // With exceptions off, a body that is no JSON comes back as a discarded value.
  auto json = nlohmann::json::parse(reply.body, nullptr, false);
  if (json.is_discarded() || !json.contains("data")) return std::nullopt;
  const auto& result = json["data"]["result"];
  // A count() that matches no series gives an empty result, not 0.
  if (!result.is_array() || result.empty()) return std::nullopt;
  // A sample is a pair of time and quoted number: [1700000000, "3"] gives 3.0.
  return std::stod(result[0]["value"][1].get<std::string>());
}

bool QueryServer::Eventually(const std::string& expr, double want, int seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // An empty optional never equals a number, so a failed query is simply retried. The comparison
    // is exact, which suits counts.
    if (Value(expr) == want) return true;
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

// Only the program path is quoted, so `flags` may hold several words; they come last, after the
// default --refresh.
std::string FleetCommand(const std::string& url, const std::string& flags) {
  return e2e::ShellQuote(std::string(KESTU_BINARY_DIR) + "/kestu-fleet") +
         " --prometheus.url=" + url + " --refresh=1s " + flags;
}

}  // namespace fleettest
