// TLS, client certificates and basic auth, seen by a real client (libcurl) on loopback.

#include "lib/web/tls.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/exec/exec.h"
#include "lib/web/server.h"
#include "lib/web/test_certs.h"
#include "lib/web/test_client.h"

namespace kestu::web {
namespace {

using ::testing::HasSubstr;

// The password hash that the tests register for the user alice.
constexpr const char* kHash = "$2b$04$YPrXK8XH29772fAzRu.JFe4eeJ/O35i.Wtgoa1FpTdy37M5wZNm6K";

// What came back from one request. The status stays 0 when no HTTP response arrived, as after a
// failed handshake, and code then tells why.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers, body;
};

// The defaults describe a client that is served when the server asks for nothing: HTTPS, trust in
// the fixture's CA, no certificate and no password. A test names just the fields it changes.
struct Client {
  std::string scheme = "https";
  std::string userpwd = "";  // "user:password", empty for none
  std::string cert = "";     // client certificate name in the fixture, empty for none
  bool trust_server = true;  // trust the fixture's CA
  std::string ca = "ca";     // which one
};

// Collects body or header bytes in the string behind out. libcurl takes any return value other
// than the size it passed as a failure and stops the transfer, so the full size is returned.
std::size_t Append(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Makes one request with a fresh handle, so every call opens its own connection and goes through a
// new handshake. That matters to the reload test, which expects the next connection to see the new
// settings.
Reply Fetch(const test::Certificates& certs, std::uint16_t port, const Client& c) {
  Reply reply;
  CURL* curl = curl_easy_init();
  std::string url = c.scheme + "://127.0.0.1:" + std::to_string(port) + "/metrics";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, as client and server share this process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  std::string ca = certs.Path(c.ca + ".crt");
  // Without this libcurl falls back on the system's CAs, which do not include the fixture's, so
  // the server's certificate is refused.
  if (c.trust_server) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  if (!c.userpwd.empty()) curl_easy_setopt(curl, CURLOPT_USERPWD, c.userpwd.c_str());
  // With no certificate name these paths point at nothing, and they are then not used.
  std::string cert = certs.Path(c.cert + ".crt"), key = certs.Path(c.cert + ".key");
  if (!c.cert.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSLCERT, cert.c_str());
    curl_easy_setopt(curl, CURLOPT_SSLKEY, key.c_str());
  }
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

class TLSTest : public ::testing::Test {
 protected:
  // One set of certificates for the whole suite, because making it starts openssl 12 times: once
  // for each of two CAs and twice for each of five signed certificates. The tests share the set
  // and do not change it.
  static void SetUpTestSuite() { certs_ = new test::Certificates(); }
  static void TearDownTestSuite() { delete certs_; }

  // The server's certificate and key, plus the client CA as soon as a policy is named, since Load
  // wants that file for every policy that asks for a certificate.
  static TLSConfig Config(std::string client_auth = "") {
    TLSConfig tls;
    tls.cert_file = certs_->Path("server.crt");
    tls.key_file = certs_->Path("server.key");
    tls.client_auth_type = client_auth;
    if (!client_auth.empty()) tls.client_ca_file = certs_->Path("ca.crt");
    return tls;
  }

  std::unique_ptr<Server> Start(std::string client_auth, std::map<std::string, std::string> users) {
    return Start(Config(std::move(client_auth)), std::move(users));
  }
  std::unique_ptr<Server> Start(const TLSConfig& tls,
                                std::map<std::string, std::string> users = {}) {
    ServerOptions options;
    // Port 0 lets the system choose a free port, so tests can run side by side; Port() tells which
    // one it became.
    options.listen_addresses = {"127.0.0.1:0"};
    options.config.tls = tls;
    options.config.basic_auth_users = std::move(users);
    auto server = Server::Start(options, [](const Request& r) {
      return Response{200, "text/plain", "hello " + r.path + "\n", {}};
    });
    // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
    // here and null returned, and the callers stop on the null.
    if (!server) ADD_FAILURE() << server.error();
    return server ? std::move(*server) : nullptr;
  }

  static test::Certificates* certs_;
};
test::Certificates* TLSTest::certs_ = nullptr;

TEST_F(TLSTest, ServesOverTLSAndRefusesPlainHTTP) {
  auto server = Start("", {});
  ASSERT_NE(server, nullptr);
  Reply ok = Fetch(*certs_, server->Port(), {});
  EXPECT_EQ(ok.code, CURLE_OK) << curl_easy_strerror(ok.code);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "hello /metrics\n");

  // Plain HTTP sent to the TLS port gets no HTTP answer at all, not even an error status.
  Reply plain = Fetch(*certs_, server->Port(), {.scheme = "http"});
  EXPECT_NE(plain.code, CURLE_OK);
  EXPECT_EQ(plain.status, 0);

  // A client that does not trust the server's CA gives up itself.
  Reply untrusted = Fetch(*certs_, server->Port(), {.trust_server = false});
  EXPECT_NE(untrusted.code, CURLE_OK);
}

TEST_F(TLSTest, BasicAuthRefusesWithoutSayingWhy) {
  auto server = Start("", {{"alice", kHash}});
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(Fetch(*certs_, server->Port(), {.userpwd = "alice:s3cret"}).status, 200);
  // No credentials, a wrong password and an unknown user. All three must get the same body, or the
  // answer would tell which user names exist.
  std::vector<Reply> refused = {Fetch(*certs_, server->Port(), {}),
                                Fetch(*certs_, server->Port(), {.userpwd = "alice:wrong"}),
                                Fetch(*certs_, server->Port(), {.userpwd = "bob:s3cret"})};
  for (const Reply& r : refused) {
    EXPECT_EQ(r.status, 401);
    EXPECT_THAT(r.headers, HasSubstr("WWW-Authenticate: Basic realm=\"kestu-exporter\"\r\n"));
    EXPECT_EQ(r.body, refused[0].body);  // the same answer whatever was wrong
  }
}

// A client that hangs up in the middle of a large answer must cost the server a connection,
// not the process (a write to a closed socket raises SIGPIPE unless the write asks not to).
TEST_F(TLSTest, ClientThatHangsUpMidAnswer) {
  ServerOptions options;
  options.listen_addresses = {"127.0.0.1:0"};
  options.config.tls = Config();
  auto server = Server::Start(options, [](const Request&) {
    // 8 << 20 is 8 MiB, far more than the client takes before it hangs up, so the server still has
    // data to send.
    return Response{200, "text/plain", std::string(8 << 20, 'x'), {}};
  });
  ASSERT_TRUE(server) << server.error();
  for (int i = 0; i < 3; ++i) {
    CURL* curl = curl_easy_init();
    std::string url = "https://127.0.0.1:" + std::to_string((*server)->Port()) + "/";
    std::string ca = certs_->Path("ca.crt");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    // This also stops libcurl from ignoring SIGPIPE during the transfer. Otherwise it would shield
    // the server, which runs in the same process, from the very signal this test is about.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Claiming that 0 bytes were handled makes libcurl end the transfer at the first piece of the
    // body, hence the write error expected below.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t, std::size_t, void*) -> std::size_t { return 0; });
    EXPECT_EQ(curl_easy_perform(curl), CURLE_WRITE_ERROR);
    curl_easy_cleanup(curl);
  }
  // After three clients that hung up, a well-behaved one is still served.
  EXPECT_EQ(Fetch(*certs_, (*server)->Port(), {}).status, 200);
}

TEST_F(TLSTest, ClientCertificatePolicies) {
  struct Case {
    const char* policy;
    const char* cert;  // "" none, "client" signed by the client CA, "stranger" by another CA
    bool served;
  };
  // The same unrelated certificate is refused where the policy verifies and accepted where it does
  // not. With NoClientCert the server does not ask, so it makes no difference which certificate
  // the client holds.
  const Case cases[] = {
      {"RequireAndVerifyClientCert", "client", true},
      {"RequireAndVerifyClientCert", "", false},
      {"RequireAndVerifyClientCert", "stranger", false},
      {"VerifyClientCertIfGiven", "", true},
      {"VerifyClientCertIfGiven", "client", true},
      {"VerifyClientCertIfGiven", "stranger", false},
      {"RequireAnyClientCert", "", false},
      {"RequireAnyClientCert", "stranger", true},
      {"RequestClientCert", "", true},
      {"NoClientCert", "stranger", true},
  };
  for (const Case& c : cases) {
    auto server = Start(c.policy, {});
    ASSERT_NE(server, nullptr) << c.policy;
    Reply r = Fetch(*certs_, server->Port(), {.cert = c.cert});
    // Compares with 200 alone, because a refusal can take two forms: a failed handshake, which
    // leaves the status at 0, or a refusal after it.
    EXPECT_EQ(r.status == 200, c.served) << c.policy << " with '" << c.cert << "': " << r.status
                                         << " " << curl_easy_strerror(r.code);
  }
}

// What a real client gets from a handshake with its own settings: the protocol and cipher in
// force, or nothing when the handshake fails.
struct Handshake {
  std::string protocol, cipher;
  // An empty protocol stands for a failed handshake.
  bool ok() const { return !protocol.empty(); }
};

// Runs openssl s_client with the caller's extra options and reads the outcome from its printed
// text. A run that fails, or output without the expected line, gives an empty Handshake.
Handshake Connect(const test::Certificates& certs, std::uint16_t port,
                  std::vector<std::string> client) {
  std::vector<std::string> argv = {"openssl",
                                   "s_client",
                                   "-connect",
                                   "127.0.0.1:" + std::to_string(port),
                                   "-CAfile",
                                   certs.Path("ca.crt"),
                                   "-verify_return_error"};
  argv.insert(argv.end(), client.begin(), client.end());
  auto ran = exec::Run(argv, {.capture = exec::Capture::Merged});
  Handshake h;
  if (!ran) return h;
  // "New, TLSv1.3, Cipher is TLS_AES_256_GCM_SHA384"
  const std::string& out = ran->stdout_text;
  auto at = out.find("\nNew, ");
  if (at == std::string::npos) return h;
  // Skips the 6 characters of the line break and "New, " and takes the rest of the line. The 12
  // further on is the length of ", Cipher is ", so the example above splits into "TLSv1.3" and
  // "TLS_AES_256_GCM_SHA384".
  std::string line = out.substr(at + 6, out.find('\n', at + 1) - at - 6);
  auto comma = line.find(", Cipher is ");
  if (comma == std::string::npos) return h;
  h.protocol = line.substr(0, comma);
  h.cipher = line.substr(comma + 12);
  // That line gives the cipher's version; the protocol's is in the session block, which a
  // TLS 1.3 client prints only once a session ticket came.
  if (auto p = out.find("    Protocol  : "); p != std::string::npos)
    h.protocol = out.substr(p + 16, out.find('\n', p) - p - 16);
  return h;
}

// Regression: TLS 1.0 and 1.1 handshakes succeeded, and min_version was refused at start.
TEST_F(TLSTest, ProtocolVersionsAndCipherSuitesAreHonoured) {
  // Old protocols need old ciphers, which the client allows only at its lowest security level.
  const std::vector<std::string> tls10 = {"-tls1", "-cipher", "DEFAULT@SECLEVEL=0"};
  const std::vector<std::string> tls11 = {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"};
  const std::vector<std::string> tls12 = {"-tls1_2"}, tls13 = {"-tls1_3"};
  // Builds a server config from a minimum and a maximum version, where an empty string leaves the
  // default in place.
  auto with = [](std::string min, std::string max) {
    TLSConfig tls = Config();
    tls.min_version = std::move(min);
    tls.max_version = std::move(max);
    return tls;
  };
  struct Case {
    const char* what;
    TLSConfig server;
    std::vector<std::string> client;
    std::string protocol;  // empty: the handshake must fail
  };
  // Covers the default range, each minimum and a maximum of 1.2. In most rows the client insists
  // on one version, so the handshake either uses exactly that one or fails. The last row leaves
  // the client free, and it must settle on the newest version the server allows.
  const Case cases[] = {
      {"default refuses 1.0", with("", ""), tls10, ""},
      {"default refuses 1.1", with("", ""), tls11, ""},
      {"default takes 1.2", with("", ""), tls12, "TLSv1.2"},
      {"default takes 1.3", with("", ""), tls13, "TLSv1.3"},
      {"TLS10 floor takes 1.0", with("TLS10", ""), tls10, "TLSv1"},
      {"TLS11 floor takes 1.1", with("TLS11", ""), tls11, "TLSv1.1"},
      {"TLS12 floor", with("TLS12", ""), tls11, ""},
      {"TLS13 floor refuses 1.2", with("TLS13", ""), tls12, ""},
      {"TLS13 floor takes 1.3", with("TLS13", ""), tls13, "TLSv1.3"},
      {"TLS12 ceiling refuses 1.3", with("", "TLS12"), tls13, ""},
      {"TLS12 ceiling, best offer", with("", "TLS12"), {}, "TLSv1.2"},
  };
  for (const Case& c : cases) {
    auto server = Start(c.server);
    ASSERT_NE(server, nullptr) << c.what;
    Handshake h = Connect(*certs_, server->Port(), c.client);
    EXPECT_EQ(h.protocol, c.protocol) << c.what;
  }

  // Held at TLS 1.2, because the suite list does not choose TLS 1.3 suites. The two named suites
  // share key exchange and MAC, so their parts make 1 x 2 x 1 = 2 suites, exactly those named, and
  // SuiteParts accepts the list.
  TLSConfig suites = with("", "TLS12");
  suites.cipher_suites = {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384",
                          "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"};
  // The client's order is the reverse of the server's, so the cipher in use shows which side
  // decided.
  const std::vector<std::string> both = {
      "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384"};
  for (bool prefer_server : {true, false}) {
    suites.prefer_server_cipher_suites = prefer_server;
    auto server = Start(suites);
    ASSERT_NE(server, nullptr);
    // Whose order wins when both sides have both.
    EXPECT_EQ(Connect(*certs_, server->Port(), both).cipher,
              prefer_server ? "ECDHE-ECDSA-AES256-GCM-SHA384" : "ECDHE-ECDSA-AES128-GCM-SHA256");
    // A suite the list leaves out is not offered.
    EXPECT_FALSE(
        Connect(*certs_, server->Port(), {"-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}).ok());
  }
}

TEST_F(TLSTest, ClientAllowedSansNarrowTheVerifiedClients) {
  struct Case {
    const char* policy;
    std::vector<std::string> sans;
    const char* cert;
    bool served;
  };
  const Case cases[] = {
      {"RequireAndVerifyClientCert", {"prometheus.example"}, "named", true},
      {"RequireAndVerifyClientCert", {"other.example", "10.0.0.7"}, "named", true},
      {"RequireAndVerifyClientCert", {"other.example"}, "named", false},
      // Regression: a DNS name matched only in the case the certificate wrote it in.
      {"RequireAndVerifyClientCert", {"Prometheus.EXAMPLE"}, "named", true},
      {"RequireAndVerifyClientCert", {"ops@Prometheus.Example"}, "named", true},
      {"RequireAndVerifyClientCert", {"OPS@prometheus.example"}, "named", false},
      {"RequireAndVerifyClientCert", {"PROMETHEUS.EXAMPLE@x"}, "named", false},
      {"RequireAndVerifyClientCert", {"prometheus.example"}, "client", false},  // no names
      {"VerifyClientCertIfGiven", {"prometheus.example"}, "", false},
      {"VerifyClientCertIfGiven", {"prometheus.example"}, "named", true},
  };
  for (const Case& c : cases) {
    TLSConfig tls = Config(c.policy);
    tls.client_allowed_sans = c.sans;
    auto server = Start(tls);
    ASSERT_NE(server, nullptr) << c.policy;
    Reply r = Fetch(*certs_, server->Port(), {.cert = c.cert});
    EXPECT_EQ(r.status == 200, c.served)
        << c.policy << " " << c.sans[0] << " with '" << c.cert << "': " << r.status;
  }
  TLSConfig unverified = Config("RequireAnyClientCert");
  unverified.client_allowed_sans = {"prometheus.example"};
  auto refused = TLSCredentials::Load(unverified);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("client_allowed_sans: needs a client_auth_type"));
}

TEST_F(TLSTest, ReloadTakesNewCertificatesUsersAndSettingsOrKeepsTheOld) {
  auto server = Start(Config(), {{"alice", kHash}});
  ASSERT_NE(server, nullptr);
  auto port = server->Port();
  EXPECT_EQ(Fetch(*certs_, port, {.userpwd = "alice:s3cret"}).status, 200);

  // Changes three things at once: a certificate from the other CA, a minimum of TLS 1.3 and, by
  // leaving them out, no users.
  WebConfig renewed;
  renewed.tls = Config();
  renewed.tls->cert_file = certs_->Path("server-other.crt");
  renewed.tls->key_file = certs_->Path("server-other.key");
  renewed.tls->min_version = "TLS13";
  ASSERT_TRUE(server->Reload(renewed));
  // Served without a password on the same port, which shows that the new certificate and the empty
  // user list both took effect without a restart.
  EXPECT_EQ(Fetch(*certs_, port, {.ca = "other-ca"}).status, 200);  // no users any more
  EXPECT_NE(Fetch(*certs_, port, {}).code, CURLE_OK);               // the old CA's name is gone
  EXPECT_FALSE(Connect(*certs_, port, {"-tls1_2"}).ok());

  // What cannot be taken leaves the config in force as it was.
  WebConfig broken = renewed;
  // A valid key that does not belong to the certificate, so the files can be read and the mismatch
  // is what fails.
  broken.tls->key_file = certs_->Path("ca.key");
  // A config without TLS. A running TLS server does not turn into a plain one on reload, and the
  // error asks for a restart.
  WebConfig plain;
  for (const WebConfig& bad : {broken, plain}) {
    auto reloaded = server->Reload(bad);
    EXPECT_FALSE(reloaded);
    // Repeated after each bad config, to show that a failed reload has not replaced part of the
    // settings in force.
    EXPECT_EQ(Fetch(*certs_, port, {.ca = "other-ca"}).status, 200);
  }
  EXPECT_THAT(server->Reload(broken).error(), HasSubstr("key_file"));
  EXPECT_THAT(server->Reload(plain).error(), HasSubstr("restart"));
}

// Regression: an expired server certificate was served without a word; clients that verify
// it fail with an error of their own, far from the exporter's log.
TEST_F(TLSTest, ACertificateOutsideItsValidityIsWarnedOf) {
  auto server = Start("", {});
  ASSERT_NE(server, nullptr);
  // The fixture's certificates are valid from their making for a day.
  auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(server->Warnings(now).empty());
  auto expired = server->Warnings(now + std::chrono::hours(49));
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_THAT(expired[0], HasSubstr("the server certificate expired at 20"));
  auto early = server->Warnings(now - std::chrono::hours(2));
  ASSERT_EQ(early.size(), 1u);
  EXPECT_THAT(early[0], HasSubstr("the server certificate is not valid before 20"));
  // The warnings change where the validity starts and a second after it ends, then never.
  auto starts = server->NextWarningChange(now - std::chrono::hours(2));
  auto ends = server->NextWarningChange(now);
  ASSERT_TRUE(starts && ends);
  EXPECT_LE(*starts, now);
  EXPECT_GT(*ends, now + std::chrono::hours(23));
  EXPECT_TRUE(server->Warnings(*ends - std::chrono::seconds(1)).empty());
  EXPECT_EQ(server->Warnings(*ends).size(), 1u);
  EXPECT_FALSE(server->NextWarningChange(*ends));
}

// Exercises the translation alone, with no certificates or server, though GnuTLS itself is asked
// about each string.
TEST(TLSPriorities, RefusesOnlyWhatCannotBeHonoured) {
  auto config = [](std::string min, std::string max, std::vector<std::string> suites,
                   std::vector<std::string> curves = {}) {
    TLSConfig tls;
    tls.min_version = std::move(min);
    tls.max_version = std::move(max);
    tls.cipher_suites = std::move(suites);
    tls.curve_preferences = std::move(curves);
    return tls;
  };
  struct Case {
    TLSConfig tls;
    std::string error;  // empty: accepted
  };
  // The third row names two key exchanges with one cipher and one MAC, which make 2 x 1 x 1 = 2
  // suites, just the two named. The fourth names a TLS 1.3 suite alone, which adds no key exchange
  // and is accepted with the default versions.
  const Case cases[] = {
      {config("TLS10", "TLS13", {}), ""},
      {config("TLS13", "TLS13", {}), ""},
      {config("", "",
              {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"}),
       ""},
      {config("", "", {"TLS_AES_128_GCM_SHA256"}), ""},
      {config("", "", {}, {"X25519", "CurveP256"}), ""},
      {config("TLS13", "TLS12", {}), "min_version: TLS13 is above max_version TLS12"},
      {config("TLS14", "", {}), "min_version: unknown version \"TLS14\""},
      {config("", "SSL30", {}), "max_version: unknown version \"SSL30\""},
      {config("", "", {"TLS_FAKE_WITH_NOTHING"}),
       "cipher_suites: unknown cipher suite \"TLS_FAKE_WITH_NOTHING\""},
      // Two key exchanges and two ciphers compose four suites in GnuTLS, not the two named.
      {config("", "", {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_RSA_WITH_AES_256_GCM_SHA384"}),
       "cipher_suites: GnuTLS cannot offer exactly this list"},
      {config("", "", {}, {"CurveP224"}), "curve_preferences: unknown curve \"CurveP224\""},
  };
  for (const Case& c : cases) {
    auto got = TLSPriorities(c.tls);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      // On an unexpected success the message prints the priority string that was built.
      ASSERT_FALSE(got) << *got;
      // Looks for part of the message, so rows can leave out the hints that follow, such as the
      // list of valid names.
      EXPECT_THAT(got.error(), HasSubstr(c.error));
    }
  }
}

}  // namespace
}  // namespace kestu::web
