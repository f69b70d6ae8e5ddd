// kestu-exporter scraped by a real Prometheus server every second: the device figures arrive
// as the simulator gives them; a missing, failing or hung tool costs only that source; over
// TLS with basic auth Prometheus gets in while a plain-HTTP client and a wrong password do not.

#include <crypt.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/support/exporter.h"

namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::TempDir;
using testsupport::Exporter;
using testsupport::HttpGet;
using testsupport::HttpReply;
using Env = std::map<std::string, std::string>;

// Calls `ok` at once and then about every 100 ms. The last call after the loop counts a condition
// that came true during the final sleep, or while a slow `ok` ran past the deadline. The limit
// decides only whether another round starts; it does not cut short a call in progress.
bool waitFor(const std::function<bool()>& ok, std::chrono::seconds limit = 40s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ok()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return ok();
}

// A Prometheus server on loopback with a storage folder in a temp dir.
class Prometheus {
 public:
  // `rules`, when given, is a rule file evaluated every second.
  explicit Prometheus(const std::string& scrapeConfigs, const std::string& rules = "")
      : port_(testsupport::FreePort()) {
    std::string config = dir_.Write("prometheus.yml",
                                    "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                    "  evaluation_interval: 1s\n" +
                                        (rules.empty() ? "" : "rule_files: ['" + rules + "']\n") +
                                        "scrape_configs:\n" + scrapeConfigs);
    child_ = std::make_unique<Child>(std::vector<std::string>{
        "prometheus", "--config.file=" + config, "--storage.tsdb.path=" + dir_.path() + "/data",
        "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=warn"});
  }
  bool Ready() {
    return waitFor([this] { return HttpGet(url("/-/ready")).status == 200; });
  }
  // The value of the first series `expr` gives now, if any.
  std::optional<double> Value(const std::string& expr) {
    CURL* c = curl_easy_init();
    char* q = curl_easy_escape(c, expr.c_str(), static_cast<int>(expr.size()));
    std::string path = std::string("/api/v1/query?query=") + q;
    curl_free(q);
    curl_easy_cleanup(c);
    auto reply = HttpGet(url(path));
    auto json = nlohmann::json::parse(reply.body, nullptr, false);
    if (json.is_discarded() || !json.contains("data")) return std::nullopt;
    const auto& result = json["data"]["result"];
    if (!result.is_array() || result.empty()) return std::nullopt;
    return std::stod(result[0]["value"][1].get<std::string>());
  }
  bool Eventually(const std::string& expr, double want) {
    return waitFor([&] { return Value(expr) == want; });
  }
  // The rules whose last evaluation failed, with their errors; none until every rule has been
  // evaluated once without one.
  std::string RuleErrors() {
    auto json = nlohmann::json::parse(HttpGet(url("/api/v1/rules")).body, nullptr, false);
    if (json.is_discarded() || !json.contains("data")) return "no answer";
    std::string errors;
    for (const auto& group : json["data"]["groups"])
      for (const auto& rule : group["rules"])
        if (rule.value("health", "") != "ok")
          errors += rule.value("name", "") + ": " + rule.value("health", "") + " " +
                    rule.value("lastError", "") + "\n";
    return errors;
  }

 private:
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  TempDir dir_;
  int port_;
  std::unique_ptr<Child> child_;
};

// One entry for `scrape_configs`. `extra` is pasted in between the job name and its targets, so it
// must bring its own four-space indent and end with a newline, or the YAML breaks.
std::string job(const std::string& name, const Exporter& e, const std::string& extra = "") {
  return "  - job_name: " + name + "\n" + extra + "    static_configs:\n      - targets: ['" +
         e.target() + "']\n";
}

TEST(Prometheus, ScrapesDeviceFiguresAndSurvivesToolFaults) {
  Exporter plain({}, {"--collect.processes"});
  Exporter missing(Env{{"PATH", "/nonexistent"}});  // no device tool at all
  // Only the "status" call fails here, so the "meminfo" source of the same exporter must still
  // report success below.
  Exporter failing(Env{{"HYSMI_SIM_FAULT", "status=exit:3"}});
  // Both "status" and "all" hang, while memory figures are still expected from this exporter at
  // the end of the test.
  Exporter hung(Env{{"HYSMI_SIM_FAULT", "status=hang,all=hang"}});
  Prometheus prom(job("plain", plain) + job("missing", missing) + job("failing", failing) +
                  job("hung", hung));
  ASSERT_TRUE(prom.Ready());

  EXPECT_TRUE(prom.Eventually("up{job=\"plain\"}", 1));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_temperature_celsius{job=\"plain\",dcu=\"1\"}", 46));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_utilization_ratio{job=\"plain\",dcu=\"1\"}", 0.32));
  // 65520 MiB times 1048576 is 68702699520 bytes; the metric is in bytes.
  EXPECT_TRUE(
      prom.Eventually("kestu_dcu_memory_total_bytes{job=\"plain\",dcu=\"0\"}", 65520.0 * 1048576));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_power_watts{job=\"plain\",dcu=\"0\"}", 120.5));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_ecc_enabled{job=\"plain\",dcu=\"1\"}", 1));
  EXPECT_TRUE(prom.Eventually("count(kestu_dcu_process_info{job=\"plain\"})", 8));

  for (const char* name : {"missing", "failing", "hung"}) {
    SCOPED_TRACE(name);
    // The brace stays open so that each query can add more labels before closing it, as in
    // `{job="hung",source="status"}`.
    std::string sel = std::string("{job=\"") + name + "\"";
    EXPECT_TRUE(prom.Eventually("up" + sel + "}", 1));
    // Waiting for this 0 proves that a scrape has been stored. Only then does the single,
    // unrepeated look for a missing temperature series below mean anything; before the first
    // scrape it would be empty as well.
    EXPECT_TRUE(prom.Eventually("kestu_collector_success" + sel + ",source=\"status\"}", 0));
    EXPECT_FALSE(prom.Value("kestu_dcu_temperature_celsius" + sel + "}"));
    // `bool` makes the comparison yield 1 or 0 instead of filtering the series, which gives
    // `Eventually` a number to compare. The scrape must take less than a second even when the tool
    // hangs.
    EXPECT_TRUE(prom.Eventually("scrape_duration_seconds" + sel + "} < bool 1", 1));
  }
  EXPECT_TRUE(prom.Eventually("kestu_collector_success{job=\"hung\",source=\"all\"}", 0));
  EXPECT_TRUE(prom.Eventually("kestu_collector_success{job=\"failing\",source=\"meminfo\"}", 1));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_memory_used_bytes{job=\"hung\",dcu=\"0\"} > bool 0", 1));
}

// The exposition of a large host passes Prometheus' own checker without a warning, and so
// does that of a host whose status table gives the fan; between them, every series of the
// full report and of the exporter's own cost shows.
TEST(Prometheus, ExpositionPassesPromtool) {
  Exporter large({{"HYSMI_SIM_DEVICES", "8"}, {"HYSMI_SIM_PROCS", "64"}}, {"--collect.processes"});
  Exporter fan(Env{{"HYSMI_SIM_FAULT", "status=fan"}});
  std::string both;
  for (const Exporter* e : {&large, &fan}) {
    HttpReply r;
    ASSERT_TRUE(waitFor([&] { return (r = HttpGet(e->MetricsUrl())).status == 200; }));
    TempDir dir;
    std::string file = dir.Write("metrics.txt", r.body);
    auto check = e2e::Run({"sh", "-c", "promtool check metrics < '" + file + "'"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "");
    both += r.body;
  }
  for (const char* series :
       {"kestu_dcu_voltage_volts{", "kestu_dcu_pcie_replays_total{", "kestu_dcu_pcie_link_info{",
        "kestu_dcu_pcie_link_width{", "kestu_dcu_firmware_info{", ",memory_vendor=\"simram\"}",
        "\nkestu_dcus 8\n", "kestu_dcu_fan_ratio{dcu=\"1\"} 0.16\n", "kestu_tool_runs_total{",
        "kestu_tool_cpu_seconds_total{"})
    EXPECT_TRUE(both.contains(series)) << series;
}

// The shipped rules on what the exporter serves: every rule evaluates without an error (a join
// that matches many to many fails only when it meets real series), the fleet totals name the
// Slurm job and the user of device processes, each device counted once however many of their
// processes hold it, and a target that does not answer makes KestuExporterDown pending at once.
TEST(Prometheus, TheShippedRulesEvaluateOnWhatIsServed) {
  // Three processes of this test's user: the simulator puts the first on device 0, the second
  // on device 1 and the third on both. The first and the third are in Slurm job 4242.
  Child first({"sleep", "300"}, {{"SLURM_JOB_ID", "4242"}});
  Child second({"sleep", "300"});
  Child third({"sleep", "300"}, {{"SLURM_JOB_ID", "4242"}});
  Exporter e({{"HYSMI_SIM_PIDS", std::to_string(first.pid()) + "," + std::to_string(second.pid()) +
                                     "," + std::to_string(third.pid())}},
             {"--collect.processes", "--collect.jobs"});
  const std::string dead = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  Prometheus prom("  - job_name: kestu\n    static_configs:\n      - targets: ['" + e.target() +
                      "', '" + dead + "']\n",
                  std::string(KESTU_SOURCE_DIR) + "/deploy/prometheus/kestu-rules.yml");
  ASSERT_TRUE(prom.Ready());
  ASSERT_TRUE(prom.Eventually("count(kestu_dcu_process_info{slurm_job=\"4242\"})", 3));
  EXPECT_TRUE(prom.Eventually("slurm_job:kestu_dcus_held:count{slurm_job=\"4242\"}", 2));
  // The simulator's devices run at 12 % and 32 %.
  EXPECT_TRUE(prom.Eventually(
      "abs(slurm_job:kestu_dcu_utilization_ratio:avg{slurm_job=\"4242\"} - 0.22) < bool 1e-9", 1));
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  const std::string user = std::string("{user=\"") + me->pw_name + "\"}";
  EXPECT_TRUE(prom.Eventually("user:kestu_dcus_held:count" + user, 2));
  EXPECT_TRUE(prom.Eventually("user:kestu_dcu_memory_held_bytes:sum" + user +
                                  " == bool scalar(sum(kestu_dcu_process_memory_bytes))",
                              1));
  EXPECT_TRUE(prom.Eventually("count(kestu_dcu:memory_used:ratio)", 2));
  EXPECT_TRUE(prom.Eventually(
      "count(ALERTS{alertname=\"KestuExporterDown\",instance=\"" + dead + "\"})", 1));
  std::string errors = "not evaluated";
  EXPECT_TRUE(waitFor([&] { return (errors = prom.RuleErrors()).empty(); })) << errors;
}

std::string bcrypt(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null pointer with length 0 lets libcrypt gather the random bytes itself. Cost 5 means 2^5 =
  // 32 rounds, which keeps each password check quick. `EXPECT_NE` is used because the `ASSERT`
  // macros cannot return from a function with a result.
  EXPECT_NE(crypt_gensalt_rn("$2b$", 5, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  // `crypt_r` returns a pointer into `data`; converting it to the returned string copies the hash
  // before `data` goes away.
  return crypt_r(password.c_str(), salt, &data);
}

TEST(Prometheus, ScrapesOverTLSWithBasicAuth) {
  TempDir dir;
  const std::string d = dir.path();
  std::string ext = dir.Write("ext.cnf", "subjectAltName=IP:127.0.0.1\n");
  // The order matters: the CA pair first, then the server's key and signing request, then the
  // signature that needs both. `-nodes` leaves the keys unencrypted, so nothing asks for a
  // passphrase.
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.crt", "-days", "1", "-subj",
       "/CN=kestu test CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
      {"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey",
       d + "/ca.key", "-CAcreateserial", "-out", d + "/server.crt", "-days", "1", "-extfile", ext},
  };
  for (const auto& step : steps) {
    auto r = e2e::Run(step);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  std::string webConfig = dir.Write(
      "web.yml", "tls_server_config:\n  cert_file: " + d + "/server.crt\n  key_file: " + d +
                     "/server.key\nbasic_auth_users:\n  prom: '" + bcrypt("s3cret") + "'\n");
  Exporter e({}, {"--web.config.file=" + webConfig});
  const std::string https = "https://" + e.target() + "/metrics";
  // This also waits for the start, so the refusals below come from a running server and not from a
  // closed port.
  ASSERT_TRUE(waitFor([&] {
    return HttpGet(https, {"prom:s3cret", d + "/ca.crt", {}}).status == 200;
  }));

  HttpReply wrong = HttpGet(https, {"prom:guess", d + "/ca.crt", {}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_NE(wrong.headers.find("WWW-Authenticate: Basic"), std::string::npos) << wrong.headers;
  EXPECT_EQ(wrong.body.find("kestu_"), std::string::npos);
  EXPECT_EQ(HttpGet(https, {"", d + "/ca.crt", {}}).status, 401);
  // The password is right here, so only the missing TLS can be the reason for the refusal.
  HttpReply plainHttp = HttpGet(e.MetricsUrl(), {"prom:s3cret", "", {}});
  EXPECT_NE(plainHttp.status, 200);
  EXPECT_EQ(plainHttp.body.find("kestu_"), std::string::npos);

  Prometheus prom(
      job("tls", e,
          "    scheme: https\n    tls_config:\n      ca_file: " + d +
              "/ca.crt\n    basic_auth:\n      username: prom\n      password: s3cret\n"));
  ASSERT_TRUE(prom.Ready());
  EXPECT_TRUE(prom.Eventually("up{job=\"tls\"}", 1));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_temperature_celsius{job=\"tls\",dcu=\"0\"}", 45));
}

}  // namespace
