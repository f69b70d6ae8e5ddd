// kestu-fleet against a Prometheus that asks for TLS and basic authentication: with the CA, the
// user and the password file it shows the fleet; with a wrong password, or without the CA, the
// start says why in one line and exits with status 1.

#include <crypt.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fleet/server.h"
#include "tests/support/exporter.h"

namespace fleettest {
namespace {

using namespace std::chrono_literals;

std::string Bcrypt(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  EXPECT_NE(crypt_gensalt_rn("$2b$", 5, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  return crypt_r(password.c_str(), salt, &data);
}

TEST(FleetAuth, ReachesAServerBehindTLSAndBasicAuth) {
  if (!QueryServer::Installed(Engine::kPrometheus)) GTEST_SKIP() << "no prometheus";
  e2e::TempDir dir;
  const std::string d = dir.path();
  const std::string ext = dir.Write("ext.cnf", "subjectAltName=IP:127.0.0.1\n");
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.crt", "-days", "1", "-subj",
       "/CN=kestu fleet test CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
      {"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey",
       d + "/ca.key", "-CAcreateserial", "-out", d + "/server.crt", "-days", "1", "-extfile", ext},
  };
  for (const auto& step : steps) {
    auto r = e2e::Run(step);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  const std::string web = dir.Write(
      "web.yml", "tls_server_config:\n  cert_file: " + d + "/server.crt\n  key_file: " + d +
                     "/server.key\nbasic_auth_users:\n  fleet: '" + Bcrypt("s3cret") + "'\n");
  const std::string good = dir.Write("good", "s3cret\n");
  const std::string bad = dir.Write("bad", "guess\n");

  testsupport::Exporter exporter({}, {});
  QueryServer server(Engine::kPrometheus, {exporter.target()}, web,
                     {.user_password = "fleet:s3cret", .ca_file = d + "/ca.crt", .headers = {}});
  ASSERT_TRUE(server.Ready());
  ASSERT_TRUE(server.Eventually("count(up{job=\"kestu\"} == 1)", 1));

  const std::string fleet = std::string(KESTU_BINARY_DIR) + "/kestu-fleet";
  const std::string url = "--prometheus.url=" + server.url();
  struct Case {
    std::vector<std::string> flags;
    const char* says;
  } refused[] = {
      {{"--prometheus.ca-file=" + d + "/ca.crt", "--prometheus.user=fleet",
        "--prometheus.password-file=" + bad},
       "HTTP 401"},
      {{"--prometheus.ca-file=" + d + "/ca.crt"}, "HTTP 401"},
      {{"--prometheus.user=fleet", "--prometheus.password-file=" + good}, "certificate"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> argv = {fleet, url};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    auto r = e2e::Run(argv);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }

  e2e::Tmux tmux;
  tmux.Start(FleetCommand(server.url(), "--prometheus.ca-file=" + d +
                                            "/ca.crt --prometheus.user=fleet "
                                            "--prometheus.password-file=" +
                                            good),
             120, 12);
  EXPECT_TRUE(tmux.WaitForText("hosts 1 up / 0 down / 1 total", 30s)) << tmux.Text();
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

}  // namespace
}  // namespace fleettest
