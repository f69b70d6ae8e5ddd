// The exporter's life as a service sees it: its log, SIGHUP re-reading the web config without
// dropping the listener, the sockets a service manager passes, and the flags that shape what
// it serves.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "lib/web/test_client.h"
#include "tests/e2e/harness.h"
#include "tests/support/exporter.h"

namespace web = kestu::web;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// "s3cret" at bcrypt cost 4.
constexpr const char* kHash = "$2b$04$YPrXK8XH29772fAzRu.JFe4eeJ/O35i.Wtgoa1FpTdy37M5wZNm6K";

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The exporter with its standard error in a file of `dir`; `passed`, when given, is handed to
// it as descriptor 3 with LISTEN_PID and LISTEN_FDS, as systemd hands a socket over.
class LoggedExporter {
 public:
  LoggedExporter(const e2e::TempDir& dir, std::vector<std::string> flags, int passed = -1,
                 std::map<std::string, std::string> env = {})
      : log_(dir.path() + "/exporter.log") {
    std::string script = "exec \"$0\" \"$@\" 2>\"$KESTU_TEST_LOG\"";
    if (passed >= 0) {
      std::string fd = std::to_string(passed);
      script = "export LISTEN_PID=$$ LISTEN_FDS=1; exec \"$0\" \"$@\" 3<&" + fd + " " + fd +
               "<&- 2>\"$KESTU_TEST_LOG\"";
    }
    std::vector<std::string> argv = {"sh", "-c", script,
                                     std::string(KESTU_BINARY_DIR) + "/kestu-exporter"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    env.try_emplace("PATH", e2e::SimDir() + ":/usr/bin:/bin");
    env.try_emplace("HYSMI_SIM_STATIC", "1");
    env.try_emplace("HYSMI_SIM_DEVICES", "2");
    env.try_emplace("DOCKER_HOST", "unix:///nonexistent/kestu-exporter-e2e.sock");
    env["KESTU_TEST_LOG"] = log_;
    child_ = std::make_unique<e2e::Child>(argv, env);
  }

  int pid() const { return child_->pid(); }
  std::string Log() const { return Slurp(log_); }
  // Whether the log holds `text` within 10 s.
  bool AwaitLog(const std::string& text) const {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms))
      if (Log().find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::string log_;
  std::unique_ptr<e2e::Child> child_;
};

long StatusAs(const std::string& url, const std::string& user_password) {
  testsupport::HttpOptions options;
  options.user_password = user_password;
  return testsupport::HttpGet(url, options).status;
}

// Polls until `url` answers `status` for `user_password`, within 10 s.
bool AwaitStatus(const std::string& url, const std::string& user_password, long status) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms))
    if (StatusAs(url, user_password) == status) return true;
  return false;
}

// Regression: SIGHUP ended the service for good.
TEST(Lifecycle, SighupReReadsTheWebConfigAndKeepsTheOldOneWhenTheNewIsBad) {
  e2e::TempDir dir;
  std::string config = dir.Write("web.yml", std::string("basic_auth_users:\n  alice: ") + kHash);
  int port = testsupport::FreePort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
  LoggedExporter exporter(dir, {"--web.listen-address=127.0.0.1:" + std::to_string(port),
                                "--web.config.file=" + config});
  ASSERT_TRUE(AwaitStatus(url, "alice:s3cret", 200)) << exporter.Log();
  EXPECT_EQ(StatusAs(url, ""), 401);
  // A connection open across the reloads stays open, and each request on it meets the users
  // in force when it comes.
  web::test::RawClient kept(static_cast<std::uint16_t>(port));
  const std::string alice = "Authorization: Basic YWxpY2U6czNjcmV0\r\n";
  const std::string bob = "Authorization: Basic Ym9iOnMzY3JldA==\r\n";
  auto onKept = [&](const std::string& auth) {
    kept.Send("GET /-/ready HTTP/1.1\r\nHost: a\r\n" + auth + "\r\n");
    return web::test::StatusOf(kept.ReadResponse());
  };
  EXPECT_EQ(onKept(alice), 200);

  dir.Write("web.yml", std::string("basic_auth_users:\n  bob: ") + kHash);
  ASSERT_EQ(kill(exporter.pid(), SIGHUP), 0);
  EXPECT_TRUE(AwaitStatus(url, "bob:s3cret", 200)) << exporter.Log();
  EXPECT_EQ(StatusAs(url, "alice:s3cret"), 401);
  EXPECT_TRUE(exporter.AwaitLog("msg=\"web config reloaded\""));
  EXPECT_EQ(onKept(alice), 401);
  EXPECT_EQ(onKept(bob), 200);

  dir.Write("web.yml", "basic_auth_users:\n  carol: plain-text\n");
  ASSERT_EQ(kill(exporter.pid(), SIGHUP), 0);
  EXPECT_TRUE(exporter.AwaitLog("basic_auth_users.carol: not a bcrypt hash")) << exporter.Log();
  EXPECT_THAT(exporter.Log(), HasSubstr("level=error msg=\"web config not reloaded"));
  EXPECT_EQ(StatusAs(url, "bob:s3cret"), 200);
  EXPECT_TRUE(e2e::ProcessAlive(exporter.pid()));
  EXPECT_EQ(onKept(bob), 200);
  EXPECT_FALSE(kept.Closed());

  // No secret reaches the log: neither a hash nor a password.
  EXPECT_THAT(exporter.Log(), Not(HasSubstr("$2b$")));
  EXPECT_THAT(exporter.Log(), Not(HasSubstr("s3cret")));
}

// A self-signed certificate for localhost in `dir` (old.crt, old.key), valid from 2020 to
// `end` ("YYYYMMDDHHMMSSZ"): only `openssl ca` takes dates in the past.
void MakeCertificateEnding(const e2e::TempDir& dir, const std::string& end) {
  dir.Write("ca.cnf",
            "[ca]\ndefault_ca=d\n[d]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\n"
            "policy=p\ndefault_md=sha256\n[p]\ncommonName=supplied\n");
  dir.Write("index.txt", "");
  dir.Write("serial", "01\n");
  auto made = e2e::Run(
      {"sh", "-c",
       "cd \"$0\" && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
       "-keyout old.key -out old.csr -subj /CN=localhost && openssl ca -batch -config ca.cnf "
       "-selfsign -keyfile old.key -in old.csr -startdate 20200101000000Z -enddate \"$1\" "
       "-out old.crt",
       dir.path(), end});
  ASSERT_EQ(made.status, 0) << made.out;
}

std::string WebConfigServing(const e2e::TempDir& dir) {
  return dir.Write("web.yml", "tls_server_config:\n  cert_file: " + dir.path() +
                                  "/old.crt\n  key_file: " + dir.path() + "/old.key\n");
}

std::string ExpiredWarning(const std::string& end, const std::string& config) {
  return "level=warn msg=\"the server certificate expired at " + end +
         "; clients that verify it refuse to connect\" file=" + config;
}

// Regression: a server certificate past its end was served without a word in the log.
TEST(Lifecycle, AnExpiredServerCertificateIsWarnedOfAtStartAndReload) {
  e2e::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeCertificateEnding(dir, "20200102000000Z"));
  std::string config = WebConfigServing(dir);
  LoggedExporter exporter(
      dir, {"--web.listen-address=127.0.0.1:" + std::to_string(testsupport::FreePort()),
            "--web.config.file=" + config});
  const std::string warning = ExpiredWarning("2020-01-02T00:00:00Z", config);
  ASSERT_TRUE(exporter.AwaitLog(warning)) << exporter.Log();
  ASSERT_EQ(kill(exporter.pid(), SIGHUP), 0);
  ASSERT_TRUE(exporter.AwaitLog("msg=\"web config reloaded\"")) << exporter.Log();
  std::string log = exporter.Log();
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       log.find(warning, log.find("web config reloaded")) == std::string::npos &&
       std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms))
    log = exporter.Log();
  EXPECT_NE(log.find(warning, log.find("web config reloaded")), std::string::npos) << log;
}

// A certificate that runs out while the exporter serves is warned of when it does.
TEST(Lifecycle, AServerCertificateThatRunsOutIsWarnedOfThen) {
  e2e::TempDir dir;
  auto text = [](std::chrono::system_clock::time_point t, const char* format) {
    std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char out[32];
    std::strftime(out, sizeof out, format, &tm);
    return std::string(out);
  };
  auto end = std::chrono::system_clock::now() + 5s;
  ASSERT_NO_FATAL_FAILURE(MakeCertificateEnding(dir, text(end, "%Y%m%d%H%M%SZ")));
  std::string config = WebConfigServing(dir);
  LoggedExporter exporter(
      dir, {"--web.listen-address=127.0.0.1:" + std::to_string(testsupport::FreePort()),
            "--web.config.file=" + config});
  ASSERT_TRUE(exporter.AwaitLog("msg=\"kestu-exporter started\"")) << exporter.Log();
  // The warning comes a second after the end at the earliest.
  if (std::chrono::system_clock::now() > end - 1s)
    GTEST_SKIP() << "the exporter started too late to see the certificate run out";
  EXPECT_THAT(exporter.Log(), Not(HasSubstr("level=warn")));
  EXPECT_TRUE(exporter.AwaitLog(ExpiredWarning(text(end, "%Y-%m-%dT%H:%M:%SZ"), config)))
      << exporter.Log();
}

TEST(Lifecycle, ASourceThatKeepsFailingIsLoggedOnce) {
  e2e::TempDir dir;
  int port = testsupport::FreePort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
  std::string runs = dir.path() + "/tool-runs.log";
  LoggedExporter exporter(dir, {"--web.listen-address=127.0.0.1:" + std::to_string(port)}, -1,
                          {{"HYSMI_SIM_FAULT", "status=exit:3"}, {"HYSMI_SIM_LOG", runs}});
  ASSERT_TRUE(AwaitStatus(url, "", 200)) << exporter.Log();
  // Scrapes until the status table has failed three times (its runs log "args:" alone).
  auto failures = [&] {
    std::istringstream lines(Slurp(runs));
    int n = 0;
    for (std::string l; std::getline(lines, l);) n += l == "args:";
    return n;
  };
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       failures() < 3 && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(100ms))
    EXPECT_EQ(StatusAs(url, ""), 200);
  ASSERT_GE(failures(), 3);
  std::string log = exporter.Log();
  const std::string line = "level=warn msg=\"source failed\" source=status";
  auto first = log.find(line);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  EXPECT_THAT(log, Not(HasSubstr("source=meminfo")));  // up all along: debug only
}

// Whether the simulator's log at `path` holds every line of `runs` within 20 s.
bool AwaitRuns(const std::string& path, const std::vector<std::string>& runs) {
  auto logged = [&] {
    std::istringstream lines(Slurp(path));
    std::vector<std::string> all;
    for (std::string l; std::getline(lines, l);) all.push_back(l);
    return std::ranges::all_of(
        runs, [&](const std::string& r) { return std::ranges::find(all, r) != all.end(); });
  };
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       !logged() && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  return logged();
}

// A terminating signal while a tool run hangs ends the exporter without waiting for the
// collection time-out (an hour here): the runs in flight are ended with their process groups.
TEST(Lifecycle, ATerminatingSignalEndsTheToolRunsInFlight) {
  struct Case {
    std::string fault;
    std::string hungRun;  // the hung invocation's line in the simulator's log
    int signal;
  };
  const Case cases[] = {
      {"status=hang", "args:", SIGTERM},  // run within a scrape
      {"all=hang", "args: -a", SIGINT},   // run in the background
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    e2e::TempDir dir;
    int port = testsupport::FreePort();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/metrics";
    std::string runs = dir.path() + "/tool-runs.log";
    const std::string tag = "KESTU_E2E_TAG=" + dir.path();
    LoggedExporter exporter(
        dir, {"--web.listen-address=127.0.0.1:" + std::to_string(port), "--collect.timeout=1h"}, -1,
        {{"HYSMI_SIM_FAULT", c.fault}, {"HYSMI_SIM_LOG", runs}, {"KESTU_E2E_TAG", dir.path()}});
    ASSERT_TRUE(exporter.AwaitLog("kestu-exporter started")) << exporter.Log();
    std::thread scrape([&] { testsupport::HttpGet(url); });
    ASSERT_TRUE(AwaitRuns(runs, {c.hungRun})) << Slurp(runs);
    ::kill(exporter.pid(), c.signal);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((e2e::ProcessAlive(exporter.pid()) || e2e::ProcessesWithEnvironment(tag) > 0) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(e2e::ProcessAlive(exporter.pid())) << "the stop waits for a hung tool";
    EXPECT_EQ(e2e::ProcessesWithEnvironment(tag), 0) << "a hung tool was left behind";
    // Each tool run has a time-out of its own (seconds): a stop that waited for it would end
    // too, but the run would have failed for its time-out.
    EXPECT_THAT(exporter.Log(), HasSubstr("kestu-exporter stopping"));
    EXPECT_THAT(exporter.Log(), Not(HasSubstr("timed out"))) << "the stop waited for a hung tool";
    scrape.join();
  }
}

// A test ends the exporter it started with SIGKILL, which gives it no chance to end its tool
// runs: they go with it all the same, or a hung one would run on after the test, for good.
TEST(Lifecycle, AnExporterATestEndsTakesItsHungToolRunsAlong) {
  e2e::TempDir dir;
  const std::string runs = dir.path() + "/tool-runs.log";
  const std::string tag = "KESTU_E2E_TAG=" + dir.path();
  std::thread scrape;
  {
    testsupport::Exporter exporter({{"HYSMI_SIM_FAULT", "status=hang,all=hang"},
                                    {"HYSMI_SIM_LOG", runs},
                                    {"KESTU_E2E_TAG", dir.path()}},
                                   {"--collect.timeout=1h"});
    ASSERT_TRUE(AwaitStatus("http://" + exporter.target() + "/-/ready", "", 200));
    scrape = std::thread([url = exporter.MetricsUrl()] { testsupport::HttpGet(url); });
    // A scrape's run and the background one.
    EXPECT_TRUE(AwaitRuns(runs, {"args:", "args: -a"})) << Slurp(runs);
  }
  EXPECT_EQ(e2e::ProcessesWithEnvironment(tag), 0) << "a hung tool run outlived the exporter";
  scrape.join();
}

TEST(Lifecycle, ServesTheSocketTheServiceManagerPasses) {
  // Inherited on purpose, as descriptor 9: above the 3 it is handed over as, and one digit,
  // which is all the shell's redirections take.
  constexpr int fd = 9;
  ASSERT_EQ(fcntl(fd, F_GETFD), -1) << "descriptor 9 is taken";
  int made = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(dup2(made, fd), fd);
  close(made);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 16), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/metrics";
  e2e::TempDir dir;
  {
    LoggedExporter exporter(dir, {"--web.systemd-socket", "--log.format=json"}, fd);
    close(fd);  // the exporter holds the only listening copy now
    EXPECT_TRUE(AwaitStatus(url, "", 200)) << exporter.Log();
    EXPECT_THAT(exporter.Log(), HasSubstr("\"msg\":\"kestu-exporter started\""));
    EXPECT_THAT(exporter.Log(), HasSubstr("\"listen\":\"systemd sockets\""));
  }
  // Without a passed socket the start fails and says why.
  auto r = e2e::Run({std::string(KESTU_BINARY_DIR) + "/kestu-exporter", "--web.systemd-socket"}, {},
                    10s);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("no socket passed by the service manager"));
}

TEST(Lifecycle, ListenAddressesEndpointsAndOwnSeries) {
  int first = testsupport::FreePort(), second = testsupport::FreePort();
  e2e::TempDir dir;
  auto base = [](int port) { return "http://127.0.0.1:" + std::to_string(port); };
  {
    LoggedExporter exporter(
        dir, {"--web.listen-address=127.0.0.1:" + std::to_string(first),
              "--web.listen-address=127.0.0.1:" + std::to_string(second), "--log.level=warn"});
    ASSERT_TRUE(AwaitStatus(base(first) + "/metrics", "", 200)) << exporter.Log();
    EXPECT_EQ(StatusAs(base(second) + "/metrics", ""), 200);
    EXPECT_EQ(StatusAs(base(first) + "/-/ready", ""), 200);
    std::string body = testsupport::HttpGet(base(second) + "/metrics").body;
    for (const char* series :
         {"\nprocess_cpu_seconds_total ", "\nprocess_resident_memory_bytes ", "\nprocess_open_fds ",
          "\nprocess_max_fds ", "\nprocess_start_time_seconds ",
          "\npromhttp_metric_handler_requests_total{code=\"200\"} "})
      EXPECT_THAT(body, HasSubstr(series));
    // gzip only for a client that takes it.
    web::test::RawClient client(static_cast<std::uint16_t>(first));
    client.Send("GET /metrics HTTP/1.1\r\nHost: a\r\nAccept-Encoding: gzip\r\n\r\n");
    std::string packed = client.ReadResponse();
    EXPECT_THAT(packed, HasSubstr("Content-Encoding: gzip\r\n"));
    EXPECT_THAT(packed, HasSubstr("\r\n\r\n\x1f\x8b"));
    // At warn, the start line is not logged.
    EXPECT_THAT(exporter.Log(), Not(HasSubstr("started")));
  }
  LoggedExporter quiet(dir, {"--web.listen-address=127.0.0.1:" + std::to_string(first),
                             "--web.disable-exporter-metrics"});
  ASSERT_TRUE(AwaitStatus(base(first) + "/metrics", "", 200)) << quiet.Log();
  std::string body = testsupport::HttpGet(base(first) + "/metrics").body;
  EXPECT_THAT(body, Not(HasSubstr("process_")));
  EXPECT_THAT(body, Not(HasSubstr("promhttp_")));
  EXPECT_THAT(body, HasSubstr("kestu_exporter_build_info{"));
}

}  // namespace
