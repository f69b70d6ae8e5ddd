// kestu-exporter scraped by a real Prometheus server every second: the device figures arrive
// as the simulator gives them; a missing, failing or hung tool costs only that source; over
// TLS with basic auth Prometheus gets in while a plain-HTTP client and a wrong password do not.

#include <arpa/inet.h>
#include <crypt.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "tests/e2e/harness.h"

namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::TempDir;

// A port nobody listens on right now: bound to port 0, read back, released.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

struct Reply {
  long status = 0;  // 0: no HTTP answer at all
  std::string body;
  std::string headers;
};

struct Fetch {
  std::string userPassword;
  std::string caFile;
};

size_t append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

Reply get(const std::string& url, const Fetch& how = {}) {
  Reply r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
  if (!how.userPassword.empty()) curl_easy_setopt(c, CURLOPT_USERPWD, how.userPassword.c_str());
  if (!how.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, how.caFile.c_str());
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(c);
  return r;
}

bool waitFor(const std::function<bool()>& ok, std::chrono::seconds limit = 40s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ok()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return ok();
}

std::string exporterPath() { return std::string(KESTU_BINARY_DIR) + "/kestu-exporter"; }

// An exporter on a loopback port of its own, with the simulator first on PATH (or no tool at
// all), stopped at the end of its scope.
using Env = std::map<std::string, std::string>;

class Exporter {
 public:
  Exporter(Env env, std::vector<std::string> flags = {}, bool withTool = true) : port_(freePort()) {
    env["PATH"] = withTool ? e2e::SimDir() + ":/usr/bin:/bin" : "/nonexistent";
    env.try_emplace("HYSMI_SIM_STATIC", "1");
    env.try_emplace("HYSMI_SIM_DEVICES", "2");
    env["DOCKER_HOST"] = "unix:///nonexistent/kestu-exporter-e2e.sock";
    std::vector<std::string> argv{exporterPath(),
                                  "--web.listen-address=127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), flags.begin(), flags.end());
    child_ = std::make_unique<Child>(argv, env);
  }
  int port() const { return port_; }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  std::unique_ptr<Child> child_;
};

// A Prometheus server on loopback with a storage folder in a temp dir.
class Prometheus {
 public:
  explicit Prometheus(const std::string& scrapeConfigs) : port_(freePort()) {
    std::string config = dir_.Write("prometheus.yml",
                                    "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                    "scrape_configs:\n" +
                                        scrapeConfigs);
    child_ = std::make_unique<Child>(std::vector<std::string>{
        "prometheus", "--config.file=" + config, "--storage.tsdb.path=" + dir_.path() + "/data",
        "--web.listen-address=127.0.0.1:" + std::to_string(port_), "--log.level=warn"});
  }
  bool Ready() {
    return waitFor([this] { return get(url("/-/ready")).status == 200; });
  }
  // The value of the first series `expr` gives now, if any.
  std::optional<double> Value(const std::string& expr) {
    CURL* c = curl_easy_init();
    char* q = curl_easy_escape(c, expr.c_str(), static_cast<int>(expr.size()));
    std::string path = std::string("/api/v1/query?query=") + q;
    curl_free(q);
    curl_easy_cleanup(c);
    auto reply = get(url(path));
    auto json = nlohmann::json::parse(reply.body, nullptr, false);
    if (json.is_discarded() || !json.contains("data")) return std::nullopt;
    const auto& result = json["data"]["result"];
    if (!result.is_array() || result.empty()) return std::nullopt;
    return std::stod(result[0]["value"][1].get<std::string>());
  }
  bool Eventually(const std::string& expr, double want) {
    return waitFor([&] { return Value(expr) == want; });
  }

 private:
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  TempDir dir_;
  int port_;
  std::unique_ptr<Child> child_;
};

std::string job(const std::string& name, const Exporter& e, const std::string& extra = "") {
  return "  - job_name: " + name + "\n" + extra + "    static_configs:\n      - targets: ['" +
         e.target() + "']\n";
}

TEST(Prometheus, ScrapesDeviceFiguresAndSurvivesToolFaults) {
  Exporter plain({}, {"--collect.processes"});
  Exporter missing({}, {}, false);
  Exporter failing(Env{{"HYSMI_SIM_FAULT", "status=exit:3"}});
  Exporter hung(Env{{"HYSMI_SIM_FAULT", "status=hang,all=hang"}});
  Prometheus prom(job("plain", plain) + job("missing", missing) + job("failing", failing) +
                  job("hung", hung));
  ASSERT_TRUE(prom.Ready());

  EXPECT_TRUE(prom.Eventually("up{job=\"plain\"}", 1));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_temperature_celsius{job=\"plain\",dcu=\"1\"}", 46));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_utilization_ratio{job=\"plain\",dcu=\"1\"}", 0.32));
  EXPECT_TRUE(
      prom.Eventually("kestu_dcu_memory_total_bytes{job=\"plain\",dcu=\"0\"}", 65520.0 * 1048576));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_power_watts{job=\"plain\",dcu=\"0\"}", 120.5));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_ecc_enabled{job=\"plain\",dcu=\"1\"}", 1));
  EXPECT_TRUE(prom.Eventually("count(kestu_dcu_process_info{job=\"plain\"})", 8));

  for (const char* name : {"missing", "failing", "hung"}) {
    SCOPED_TRACE(name);
    std::string sel = std::string("{job=\"") + name + "\"";
    EXPECT_TRUE(prom.Eventually("up" + sel + "}", 1));
    EXPECT_TRUE(prom.Eventually("kestu_collector_success" + sel + ",source=\"status\"}", 0));
    EXPECT_FALSE(prom.Value("kestu_dcu_temperature_celsius" + sel + "}"));
    EXPECT_TRUE(prom.Eventually("scrape_duration_seconds" + sel + "} < bool 1", 1));
  }
  EXPECT_TRUE(prom.Eventually("kestu_collector_success{job=\"hung\",source=\"all\"}", 0));
  EXPECT_TRUE(prom.Eventually("kestu_collector_success{job=\"failing\",source=\"meminfo\"}", 1));
  EXPECT_TRUE(prom.Eventually("kestu_dcu_memory_used_bytes{job=\"hung\",dcu=\"0\"} > bool 0", 1));
}

// The exposition of a large host passes Prometheus' own checker without a warning.
TEST(Prometheus, ExpositionPassesPromtool) {
  Exporter e({{"HYSMI_SIM_DEVICES", "8"}, {"HYSMI_SIM_PROCS", "64"}}, {"--collect.processes"});
  Reply r;
  ASSERT_TRUE(
      waitFor([&] { return (r = get("http://" + e.target() + "/metrics")).status == 200; }));
  TempDir dir;
  std::string file = dir.Write("metrics.txt", r.body);
  auto check = e2e::Run({"sh", "-c", "promtool check metrics < '" + file + "'"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "");
}

std::string bcrypt(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn("$2b$", 5, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  return crypt_r(password.c_str(), salt, &data);
}

TEST(Prometheus, ScrapesOverTLSWithBasicAuth) {
  TempDir dir;
  const std::string d = dir.path();
  std::string ext = dir.Write("ext.cnf", "subjectAltName=IP:127.0.0.1\n");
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
  ASSERT_TRUE(waitFor([&] { return get(https, {"prom:s3cret", d + "/ca.crt"}).status == 200; }));

  Reply wrong = get(https, {"prom:guess", d + "/ca.crt"});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_NE(wrong.headers.find("WWW-Authenticate: Basic"), std::string::npos) << wrong.headers;
  EXPECT_EQ(wrong.body.find("kestu_"), std::string::npos);
  EXPECT_EQ(get(https, {"", d + "/ca.crt"}).status, 401);
  Reply plainHttp = get("http://" + e.target() + "/metrics", {"prom:s3cret", ""});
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
