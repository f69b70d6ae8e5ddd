// TLS, client certificates and basic auth, seen by a real client (libcurl) on loopback.

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/web/server.h"
#include "lib/web/test_certs.h"
#include "lib/web/test_client.h"

namespace web {
namespace {

using ::testing::HasSubstr;

constexpr const char* kHash = "$2b$04$YPrXK8XH29772fAzRu.JFe4eeJ/O35i.Wtgoa1FpTdy37M5wZNm6K";

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers, body;
};

struct Client {
  std::string scheme = "https";
  std::string userpwd = "";  // "user:password", empty for none
  std::string cert = "";     // client certificate name in the fixture, empty for none
  bool trust_server = true;  // trust the fixture's CA
};

std::size_t Append(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

Reply Fetch(const test::Certificates& certs, std::uint16_t port, const Client& c) {
  Reply reply;
  CURL* curl = curl_easy_init();
  std::string url = c.scheme + "://127.0.0.1:" + std::to_string(port) + "/metrics";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  std::string ca = certs.Path("ca.crt");
  if (c.trust_server) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  if (!c.userpwd.empty()) curl_easy_setopt(curl, CURLOPT_USERPWD, c.userpwd.c_str());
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
  static void SetUpTestSuite() { certs_ = new test::Certificates(); }
  static void TearDownTestSuite() { delete certs_; }

  std::unique_ptr<Server> Start(std::string client_auth, std::map<std::string, std::string> users) {
    ServerOptions options;
    options.listen_address = "127.0.0.1:0";
    TLSConfig tls{certs_->Path("server.crt"), certs_->Path("server.key"), client_auth,
                  client_auth.empty() ? "" : certs_->Path("ca.crt")};
    options.config.tls = tls;
    options.config.basic_auth_users = std::move(users);
    auto server = Server::Start(options, [](const Request& r) {
      return Response{200, "text/plain", "hello " + r.path + "\n", {}};
    });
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
  options.listen_address = "127.0.0.1:0";
  options.config.tls = TLSConfig{certs_->Path("server.crt"), certs_->Path("server.key"), "", ""};
  auto server = Server::Start(options, [](const Request&) {
    return Response{200, "text/plain", std::string(8 << 20, 'x'), {}};
  });
  ASSERT_TRUE(server) << server.error();
  for (int i = 0; i < 3; ++i) {
    CURL* curl = curl_easy_init();
    std::string url = "https://127.0.0.1:" + std::to_string((*server)->Port()) + "/";
    std::string ca = certs_->Path("ca.crt");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, std::size_t, std::size_t, void*) -> std::size_t { return 0; });
    EXPECT_EQ(curl_easy_perform(curl), CURLE_WRITE_ERROR);
    curl_easy_cleanup(curl);
  }
  EXPECT_EQ(Fetch(*certs_, (*server)->Port(), {}).status, 200);
}

TEST_F(TLSTest, ClientCertificatePolicies) {
  struct Case {
    const char* policy;
    const char* cert;  // "" none, "client" signed by the client CA, "stranger" by another CA
    bool served;
  };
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
    EXPECT_EQ(r.status == 200, c.served) << c.policy << " with '" << c.cert << "': " << r.status
                                         << " " << curl_easy_strerror(r.code);
  }
}

}  // namespace
}  // namespace web
