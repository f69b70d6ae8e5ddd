/*
 * Feeds YAML texts to the parser and compares the resulting config, or the error text, with what
 * is expected. One set of certificates is made for the whole suite and reached through certs_; its
 * directory is both the base for relative names and the place where tests write their own YAML
 * files. ParseWebConfig is given the text and that directory directly, while LoadWebConfig is used
 * where the path of the config file itself matters. Errors are matched by fragment, so wording
 * outside the fragment is free to change.
 */
#include "lib/web/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/web/test_certs.h"

namespace kestu::web {
namespace {

using ::testing::HasSubstr;

// Stands for a user's password hash wherever a config must be accepted, since a value that is not
// a bcrypt hash is refused. It is only compared as text here; no password is checked against it.
constexpr const char* kHash = "$2b$04$YPrXK8XH29772fAzRu.JFe4eeJ/O35i.Wtgoa1FpTdy37M5wZNm6K";

// GoogleTest builds a new fixture object for each test, so the certificates are held in a static
// member to outlive them.
class WebConfigTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, and its counterpart once after the last. What
  // one test writes stays for the next, so a test must not overwrite server.crt, server.key or the
  // ca files, nor create missing.yml or nope.crt, which other tests need absent.
  static void SetUpTestSuite() { certs_ = new test::Certificates(); }
  static void TearDownTestSuite() { delete certs_; }
  static test::Certificates* certs_;
};
// Null until SetUpTestSuite has run, so nothing may use it during static initialization.
test::Certificates* WebConfigTest::certs_ = nullptr;

TEST_F(WebConfigTest, ReadsTheSharedLayout) {
  certs_->Write("web.yml", std::string("tls_server_config:\n"
                                       "  cert_file: server.crt\n"
                                       "  key_file: server.key\n"
                                       "  client_auth_type: RequireAndVerifyClientCert\n"
                                       "  client_ca_file: ca.crt\n"
                                       "basic_auth_users:\n"
                                       "  alice: ") +
                               kHash + "\n");
  // No directory is passed here, so the base for the relative names can only come from the path of
  // the config file.
  auto config = LoadWebConfig(certs_->Path("web.yml"));
  // Must stop the test on failure: going on would dereference an expected that holds no value.
  ASSERT_TRUE(config) << config.error();
  ASSERT_TRUE(config->tls);
  // Relative names are taken from the config file's folder.
  EXPECT_EQ(config->tls->cert_file, certs_->Path("server.crt"));
  EXPECT_EQ(config->tls->key_file, certs_->Path("server.key"));
  EXPECT_EQ(config->tls->client_ca_file, certs_->Path("ca.crt"));
  // The policy stays the name as written; turning it into flags is the work of ParseClientAuth.
  EXPECT_EQ(config->tls->client_auth_type, "RequireAndVerifyClientCert");
  // The extra parentheses keep the commas of the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(config->basic_auth_users, (std::map<std::string, std::string>{{"alice", kHash}}));
}

TEST_F(WebConfigTest, ReadsTheProtocolSettingsAndHeaders) {
  // Both version bounds are TLS13, which shows that equal bounds are accepted; the error table
  // below covers a minimum above the maximum.
  auto config = ParseWebConfig(
      "tls_server_config:\n"
      "  cert_file: server.crt\n"
      "  key_file: server.key\n"
      "  min_version: TLS13\n"
      "  max_version: TLS13\n"
      "  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256]\n"
      "  curve_preferences: [X25519]\n"
      "  prefer_server_cipher_suites: false\n"
      "http_server_config:\n"
      "  http2: true\n"
      "  headers:\n"
      "    strict-transport-security: max-age=31536000\n"
      "    X-Frame-Options: DENY\n",
      certs_->Dir());
  ASSERT_TRUE(config) << config.error();
  ASSERT_TRUE(config->tls);
  EXPECT_EQ(config->tls->min_version, "TLS13");
  EXPECT_EQ(config->tls->max_version, "TLS13");
  EXPECT_EQ(config->tls->cipher_suites,
            std::vector<std::string>{"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"});
  EXPECT_EQ(config->tls->curve_preferences, std::vector<std::string>{"X25519"});
  EXPECT_FALSE(config->tls->prefer_server_cipher_suites);
  // Header names come out spelled as HTTP spells them, whatever the file wrote.
  EXPECT_EQ(config->headers,
            (std::vector<std::pair<std::string, std::string>>{
                {"Strict-Transport-Security", "max-age=31536000"}, {"X-Frame-Options", "DENY"}}));
}

TEST_F(WebConfigTest, TakesTheCertificateAndKeyInline) {
  // A YAML block ends at the first line indented less than its content, so four spaces follow each
  // newline: "A\nB\n" becomes "A\n    B\n    ". The last, blank line is dropped by the "|" style,
  // which keeps a single final newline, so the PEM text comes back unchanged.
  auto indent = [](const std::string& pem) {
    std::string out;
    for (char c : pem) out += c == '\n' ? std::string("\n    ") : std::string(1, c);
    return out;
  };
  auto config =
      ParseWebConfig("tls_server_config:\n  cert: |\n    " + indent(certs_->Read("server.crt")) +
                         "\n  key: |\n    " + indent(certs_->Read("server.key")) + "\n",
                     certs_->Dir());
  ASSERT_TRUE(config) << config.error();
  ASSERT_TRUE(config->tls);
  EXPECT_EQ(config->tls->cert, certs_->Read("server.crt"));
  // Inline text must not also appear as a file name, as the two ways of giving a certificate
  // exclude each other.
  EXPECT_TRUE(config->tls->cert_file.empty());
}

TEST_F(WebConfigTest, EmptyFileMeansPlainHTTP) {
  // Three ways to say nothing: no text, only a comment, and a section whose value is null. The
  // last shows that a null section counts as absent instead of failing as "must be a mapping".
  for (const char* text : {"", "# nothing\n", "basic_auth_users:\n"}) {
    auto config = ParseWebConfig(text, certs_->Dir());
    ASSERT_TRUE(config) << text << ": " << config.error();
    EXPECT_FALSE(config->tls);
    EXPECT_TRUE(config->basic_auth_users.empty());
  }
}

TEST_F(WebConfigTest, ErrorsNameTheField) {
  // A valid TLS section ending in a newline, so a case can append one more field, indented by two
  // spaces, and that field is the only thing wrong.
  const std::string tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
  struct Case {
    std::string yaml;
    // A part of the message, field path first, and not the whole of it.
    std::string error;
  };
  // Some cases depend on what the files hold: ca.key is a readable key that belongs to another
  // certificate, and server.key is readable PEM without a certificate in it. The doubled
  // backslashes leave the escapes for YAML to decode: "\\r\\n" becomes a real line break inside a
  // header value, which would otherwise start a second header, and "\\e" becomes an escape byte,
  // which the message must show as "?" so that it never reaches a terminal.
  const Case cases[] = {
      {"[1, 2]", "must be a YAML mapping"},
      {"tls_server_config: {", "invalid YAML at line 1"},
      {"tls_server_config:\n  key_file: server.key\n", "tls_server_config.cert_file: missing"},
      {"tls_server_config:\n  cert_file: server.crt\n", "tls_server_config.key_file: missing"},
      {"tls_server_config:\n  cert_file: nope.crt\n  key_file: server.key\n",
       "tls_server_config.cert_file: cannot read"},
      {"tls_server_config:\n  cert_file: server.crt\n  key_file: ca.key\n",
       "tls_server_config.key_file: not a PEM key for the certificate"},
      {"tls_server_config:\n  cert_file: server.key\n  key_file: server.key\n",
       "tls_server_config.cert_file: no PEM certificate"},
      {"tls_server_config:\n  cert_file: [a]\n  key_file: server.key\n",
       "tls_server_config.cert_file: must be a string"},
      {tls + "  client_auth_type: Sometimes\n", "tls_server_config.client_auth_type: unknown"},
      {tls + "  client_auth_type: RequireAndVerifyClientCert\n",
       "tls_server_config.client_ca_file: needed"},
      {tls + "  client_auth_type: RequireAndVerifyClientCert\n  client_ca_file: server.key\n",
       "tls_server_config.client_ca_file: no PEM certificate"},
      {tls + "  min_version: TLS9\n", "tls_server_config.min_version: unknown version"},
      {tls + "  min_version: TLS13\n  max_version: TLS12\n",
       "tls_server_config.min_version: TLS13 is above max_version TLS12"},
      {tls + "  cipher_suites: TLS_AES_128_GCM_SHA256\n",
       "tls_server_config.cipher_suites: must be a list of strings"},
      {tls + "  cipher_suites: [TLS_NOPE]\n", "tls_server_config.cipher_suites: unknown"},
      {tls + "  prefer_server_cipher_suites: maybe\n",
       "tls_server_config.prefer_server_cipher_suites: must be true or false"},
      {tls + "  client_allowed_sans: [a]\n",
       "tls_server_config.client_allowed_sans: needs a client_auth_type that verifies"},
      {tls + "  client_allowed_sans: a\n", "tls_server_config.client_allowed_sans: must be a list"},
      {tls + "  cert: x\n", "tls_server_config.cert: give cert or cert_file, not both"},
      {tls + "  client_ca: x\n", "tls_server_config.client_ca: not supported"},
      {tls + "  cert_fle: x\n", "tls_server_config.cert_fle: unknown field"},
      {"http_server_config:\n  http2: sometimes\n", "http_server_config.http2: must be true"},
      {"http_server_config:\n  headers:\n    Set-Cookie: a\n",
       "http_server_config.headers.Set-Cookie: not a header that may be set"},
      {"http_server_config:\n  headers:\n    X-Frame-Options: allow-all\n",
       "http_server_config.headers.X-Frame-Options: value not allowed"},
      {"http_server_config:\n  headers:\n    X-XSS-Protection: \"1\\r\\nSet-Cookie: a\"\n",
       "http_server_config.headers.X-XSS-Protection: empty or holds control characters"},
      {"http_server_config:\n  timeouts: 1\n", "http_server_config.timeouts: unknown field"},
      {"basic_auth_user:\n  a: b\n", "basic_auth_user: unknown field"},
      {"basic_auth_users: [alice]\n", "basic_auth_users: must be a mapping"},
      {"basic_auth_users:\n  alice: plain-password\n", "basic_auth_users.alice: not a bcrypt hash"},
      {"basic_auth_users:\n  alice:\n", "basic_auth_users.alice: not a bcrypt hash"},
      {"basic_auth_users:\n  \"a:b\": x\n", "basic_auth_users.a:b: a user name cannot hold"},
      {"basic_auth_users:\n  \"\\e[31m\": x\n", "basic_auth_users.?[31m: not a bcrypt hash"},
  };
  for (const Case& c : cases) {
    auto config = ParseWebConfig(c.yaml, certs_->Dir());
    // An accepted text ends the loop, because error() may not be called on a value; a wrong
    // message lets the remaining cases run.
    ASSERT_FALSE(config) << c.yaml;
    EXPECT_THAT(config.error(), HasSubstr(c.error)) << c.yaml;
  }
}

TEST_F(WebConfigTest, UnreadableFileIsNamed) {
  auto config = LoadWebConfig(certs_->Path("missing.yml"));
  ASSERT_FALSE(config);
  EXPECT_THAT(config.error(), HasSubstr("web config \"" + certs_->Path("missing.yml") + "\""));
  // The system's own reason must follow the path, so that a missing file can be told from an
  // unreadable one.
  EXPECT_THAT(config.error(), HasSubstr("No such file"));

  // Here the file can be read and its content is wrong, so the message needs both parts: the path
  // first, then the field as ParseWebConfig names it.
  certs_->Write("bad.yml", "basic_auth_users:\n  bob: nope\n");
  config = LoadWebConfig(certs_->Path("bad.yml"));
  ASSERT_FALSE(config);
  EXPECT_THAT(config.error(), HasSubstr("web config \"" + certs_->Path("bad.yml") +
                                        "\": basic_auth_users.bob: not a bcrypt hash"));
}

}  // namespace
}  // namespace kestu::web
