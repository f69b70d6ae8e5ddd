// kestu-fleet against a Prometheus that asks for TLS and basic authentication: with the CA, the
// user and the password file it shows the fleet; with a wrong password, or without the CA, the
// start says why in one line and exits with status 1. Then against one that asks for a client
// certificate, with it and without it, and one (behind a proxy) that asks for a bearer token.

#include <crypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "tests/fleet/server.h"
#include "tests/support/exporter.h"

namespace fleettest {
namespace {

using namespace std::chrono_literals;

// Hashes with a fresh random salt: a null entropy source of length 0 makes libcrypt draw the
// random bytes itself, so two calls give different strings for one password. Cost 5 means 2^5 = 32
// rounds, which keeps each login check quick. crypt_r returns a pointer into `data`, and the
// std::string return value copies the text before that local goes away.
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
  // A client that connects to an IP address looks for it in subjectAltName. Signing a request with
  // `openssl x509 -req` takes extensions from the -extfile, so the name has to be passed at that
  // step.
  const std::string ext = dir.Write("ext.cnf", "subjectAltName=IP:127.0.0.1\n");
  // The order matters, since each step reads what earlier ones wrote: the CA pair, then the
  // server's key and request, then the certificate the CA signs from that request. -nodes leaves
  // the keys unencrypted, so nothing waits for a passphrase.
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
  // Both files end in a newline, as an editor leaves them. The session at the end gets in only if
  // that newline is not sent as part of the password.
  const std::string good = dir.Write("good", "s3cret\n");
  const std::string bad = dir.Write("bad", "guess\n");

  testsupport::Exporter exporter({}, {});
  // The server gets the web config, and the test's own queries get matching credentials, because
  // Ready and Eventually have to pass the same login.
  QueryServer server(Engine::kPrometheus, {exporter.target()}, web,
                     {.user_password = "fleet:s3cret", .ca_file = d + "/ca.crt", .headers = {}});
  ASSERT_TRUE(server.Ready());
  // Waits for the first successful scrape, so that the session below has a host to show as up.
  // With no target up the count is an empty result, not 0.
  ASSERT_TRUE(server.Eventually("count(up{job=\"kestu\"} == 1)", 1));

  const std::string fleet = std::string(KESTU_BINARY_DIR) + "/kestu-fleet";
  const std::string url = "--prometheus.url=" + server.url();
  // The first two cases trust the CA and fail at the login, one with a wrong password and one with
  // none. The third has the right password but no CA, so it fails while verifying the server,
  // before any HTTP status exists; hence it looks for "certificate" and not for 401.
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
    // One newline means the whole output is a single line, with no second message or usage text
    // after it.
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

TEST(FleetAuth, ReachesAServerThatAsksForAClientCertificate) {
  if (!QueryServer::Installed(Engine::kPrometheus)) GTEST_SKIP() << "no prometheus";
  e2e::TempDir dir;
  const std::string d = dir.path();
  const std::string ext = dir.Write("ext.cnf", "subjectAltName=IP:127.0.0.1\n");
  const std::string ec = "ec_paramgen_curve:prime256v1";
  // One CA signs both certificates, so ca.crt serves kestu-fleet for checking the server and the
  // server for checking kestu-fleet. The client certificate needs no -extfile, as no address is
  // matched against it.
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout",
       d + "/ca.key", "-out", d + "/ca.crt", "-days", "1", "-subj", "/CN=kestu fleet test CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", d + "/server.key",
       "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
      {"openssl", "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey",
       d + "/ca.key", "-CAcreateserial", "-out", d + "/server.crt", "-days", "1", "-extfile", ext},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", d + "/client.key",
       "-out", d + "/client.csr", "-subj", "/CN=kestu-fleet"},
      {"openssl", "x509", "-req", "-in", d + "/client.csr", "-CA", d + "/ca.crt", "-CAkey",
       d + "/ca.key", "-CAcreateserial", "-out", d + "/client.crt", "-days", "1"},
  };
  for (const auto& step : steps) {
    auto r = e2e::Run(step);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  // There are no basic_auth_users here, so the client certificate is the only credential that
  // decides who gets in.
  const std::string web = dir.Write(
      "web.yml", "tls_server_config:\n  cert_file: " + d + "/server.crt\n  key_file: " + d +
                     "/server.key\n  client_auth_type: RequireAndVerifyClientCert\n"
                     "  client_ca_file: " +
                     d + "/ca.crt\n");
  testsupport::Exporter exporter({}, {});
  QueryServer server(Engine::kPrometheus, {exporter.target()}, web,
                     {.user_password = "", .ca_file = d + "/ca.crt", .headers = {}});
  // The test's own HTTP client has no certificate: kestu-fleet itself finds when the server
  // listens, and without a certificate the handshake then fails.
  const std::string fleet = std::string(KESTU_BINARY_DIR) + "/kestu-fleet";
  const std::vector<std::string> base = {fleet, "--prometheus.url=" + server.url(),
                                         "--prometheus.ca-file=" + d + "/ca.crt"};
  e2e::RunResult without;
  // Up to 100 tries with 100 ms between them, at least 10 s in all. The loop ends at the first run
  // that fails for a reason other than the connection, and that run is the one checked below.
  for (int i = 0; i < 100; ++i) {
    without = e2e::Run(base);
    if (without.out.find("cannot connect") == std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(without.status, 1) << without.out;
  // If the server never listened, the loop ran out with its last result still saying "cannot
  // connect", and this line tells that apart from a refused handshake.
  EXPECT_EQ(without.out.find("cannot connect"), std::string::npos) << without.out;
  EXPECT_EQ(std::count(without.out.begin(), without.out.end(), '\n'), 1) << without.out;

  e2e::Tmux tmux;
  tmux.Start(FleetCommand(server.url(),
                          "--prometheus.ca-file=" + d + "/ca.crt --prometheus.cert-file=" + d +
                              "/client.crt --prometheus.key-file=" + d + "/client.key"),
             120, 12);
  // Nothing before this waited for a scrape, so the limit also covers the server's first one.
  EXPECT_TRUE(tmux.WaitForText("hosts 1 up / 0 down / 1 total", 40s)) << tmux.Text();
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

TEST(FleetAuth, SendsTheBearerToken) {
  if (!QueryServer::Installed(Engine::kPrometheus)) GTEST_SKIP() << "no prometheus";
  testsupport::Exporter exporter({}, {});
  QueryServer server(Engine::kPrometheus, {exporter.target()});
  ASSERT_TRUE(server.Ready());
  ASSERT_TRUE(server.Eventually("count(up{job=\"kestu\"} == 1)", 1));
  FaultProxy proxy(server.url());
  ASSERT_TRUE(proxy.Ready());
  // The server behind the proxy has no login of its own, so the refusals below come from the
  // proxy. The scrape was awaited on the server directly, before this demand was set.
  proxy.Set("bearer:t0ken-of-the-fleet");
  e2e::TempDir dir;
  const std::string token = dir.Write("token", "t0ken-of-the-fleet\n");
  const std::string wrong = dir.Write("wrong", "guess\n");

  const std::string fleet = std::string(KESTU_BINARY_DIR) + "/kestu-fleet";
  // The empty string stands for a run without a token file and is left out of argv, since an empty
  // argument would still reach the program as one. A missing and a wrong token are expected to
  // give the same message.
  for (const std::string& flag : {std::string(), "--prometheus.bearer-token-file=" + wrong}) {
    SCOPED_TRACE(flag);
    std::vector<std::string> argv = {fleet, "--prometheus.url=" + proxy.url()};
    if (!flag.empty()) argv.push_back(flag);
    auto r = e2e::Run(argv);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("HTTP 401: unauthorized: no token"), std::string::npos) << r.out;
  }
  e2e::Tmux tmux;
  tmux.Start(FleetCommand(proxy.url(), "--prometheus.bearer-token-file=" + token), 120, 12);
  EXPECT_TRUE(tmux.WaitForText("hosts 1 up / 0 down / 1 total", 30s)) << tmux.Text();
  tmux.SendKeys({"q"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
}

}  // namespace
}  // namespace fleettest
