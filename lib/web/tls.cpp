/*
 * Turns a TLS config into a GnuTLS priority string and loaded credentials, applies both to each
 * connection's session, and judges the client's certificate afterwards. Load gets the string from
 * TLSPriorities, reads the PEM texts and fills one object that it hands out as const. Prepare has
 * to run before the handshake and Admits after it, because the client's certificate is known only
 * then. The two validity functions work from the times Load took from the first server
 * certificate.
 */
#include "lib/web/tls.h"

#include <arpa/inet.h>
#include <gnutls/x509.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "lib/web/files.h"

namespace kestu::web {
namespace {

using Error = std::unexpected<std::string>;

struct Version {
  std::string_view name;  // as the web config spells it
  std::string_view gnutls;
};
// Rows run from the oldest version to the newest. VersionIndex returns a position in this table,
// and TLSPriorities compares and walks positions, so a new row must keep the order, and one put
// before TLS12 also moves kDefaultMin.
constexpr Version kVersions[] = {{"TLS10", "VERS-TLS1.0"},
                                 {"TLS11", "VERS-TLS1.1"},
                                 {"TLS12", "VERS-TLS1.2"},
                                 {"TLS13", "VERS-TLS1.3"}};
constexpr std::size_t kDefaultMin = 2;  // TLS 1.2: the older ones have known weaknesses

// A cipher suite by its registered name, its code point, and the parts GnuTLS composes it of.
struct Suite {
  std::string_view name;
  std::array<unsigned char, 2> id;
  std::string_view kx, cipher, mac;  // kx empty: a TLS 1.3 suite
};
// Two names may share a code point: the ECDHE ChaCha20 suites appear with and without the _SHA256
// ending. SuiteParts compares code points, so either spelling stands for the same suite.
constexpr Suite kSuites[] = {
    {"TLS_RSA_WITH_RC4_128_SHA", {0x00, 0x05}, "RSA", "ARCFOUR-128", "SHA1"},
    {"TLS_RSA_WITH_3DES_EDE_CBC_SHA", {0x00, 0x0a}, "RSA", "3DES-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", {0x00, 0x2f}, "RSA", "AES-128-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", {0x00, 0x35}, "RSA", "AES-256-CBC", "SHA1"},
    {"TLS_RSA_WITH_AES_128_CBC_SHA256", {0x00, 0x3c}, "RSA", "AES-128-CBC", "SHA256"},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", {0x00, 0x9c}, "RSA", "AES-128-GCM", "AEAD"},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", {0x00, 0x9d}, "RSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_RC4_128_SHA", {0xc0, 0x07}, "ECDHE-ECDSA", "ARCFOUR-128", "SHA1"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", {0xc0, 0x09}, "ECDHE-ECDSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", {0xc0, 0x0a}, "ECDHE-ECDSA", "AES-256-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_RC4_128_SHA", {0xc0, 0x11}, "ECDHE-RSA", "ARCFOUR-128", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_3DES_EDE_CBC_SHA", {0xc0, 0x12}, "ECDHE-RSA", "3DES-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", {0xc0, 0x13}, "ECDHE-RSA", "AES-128-CBC", "SHA1"},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", {0xc0, 0x14}, "ECDHE-RSA", "AES-256-CBC", "SHA1"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256",
     {0xc0, 0x23},
     "ECDHE-ECDSA",
     "AES-128-CBC",
     "SHA256"},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", {0xc0, 0x27}, "ECDHE-RSA", "AES-128-CBC", "SHA256"},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", {0xc0, 0x2b}, "ECDHE-ECDSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", {0xc0, 0x2c}, "ECDHE-ECDSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", {0xc0, 0x2f}, "ECDHE-RSA", "AES-128-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", {0xc0, 0x30}, "ECDHE-RSA", "AES-256-GCM", "AEAD"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
     {0xcc, 0xa8},
     "ECDHE-RSA",
     "CHACHA20-POLY1305",
     "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
     {0xcc, 0xa9},
     "ECDHE-ECDSA",
     "CHACHA20-POLY1305",
     "AEAD"},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305",
     {0xcc, 0xa8},
     "ECDHE-RSA",
     "CHACHA20-POLY1305",
     "AEAD"},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305",
     {0xcc, 0xa9},
     "ECDHE-ECDSA",
     "CHACHA20-POLY1305",
     "AEAD"},
    {"TLS_AES_128_GCM_SHA256", {0x13, 0x01}, "", "AES-128-GCM", "AEAD"},
    {"TLS_AES_256_GCM_SHA384", {0x13, 0x02}, "", "AES-256-GCM", "AEAD"},
    {"TLS_CHACHA20_POLY1305_SHA256", {0x13, 0x03}, "", "CHACHA20-POLY1305", "AEAD"},
};

constexpr std::pair<std::string_view, std::string_view> kCurves[] = {
    {"CurveP256", "GROUP-SECP256R1"},
    {"CurveP384", "GROUP-SECP384R1"},
    {"CurveP521", "GROUP-SECP521R1"},
    {"X25519", "GROUP-X25519"}};

std::expected<std::size_t, std::string> VersionIndex(const std::string& name, std::size_t fallback,
                                                     std::string_view field) {
  // An empty setting takes the caller's default; any other text must match a table name exactly,
  // including its case.
  if (name.empty()) return fallback;
  for (std::size_t i = 0; i < std::size(kVersions); ++i)
    if (kVersions[i].name == name) return i;
  return Error(std::string(field) + ": unknown version \"" + name +
               "\" (TLS10, TLS11, TLS12 or TLS13)");
}

const Suite* FindSuite(std::string_view name) {
  for (const Suite& s : kSuites)
    if (s.name == name) return &s;
  return nullptr;
}

void AddOnce(std::vector<std::string_view>& list, std::string_view item) {
  // Skipping the empty item keeps a TLS 1.3 suite, which has no key exchange, from adding a bare
  // ":+" to the priority string. The order of first mention is kept and becomes the order in the
  // string.
  if (!item.empty() && std::ranges::find(list, item) == list.end()) list.push_back(item);
}

// The code points of the suites before TLS 1.3 that a priority string offers.
std::expected<std::set<std::array<unsigned char, 2>>, std::string> OfferedSuites(
    const std::string& priorities) {
  gnutls_priority_t cache = nullptr;
  const char* error_at = nullptr;
  int rc = gnutls_priority_init(&cache, priorities.c_str(), &error_at);
  if (rc != GNUTLS_E_SUCCESS)
    return Error(std::string("GnuTLS refuses the settings: ") + gnutls_strerror(rc) +
                 (error_at != nullptr ? std::string(" at \"") + error_at + "\"" : ""));
  std::set<std::array<unsigned char, 2>> offered;
  // Walks the combinations of the priority string by position. Only the "not available" code marks
  // the end; another error means that this combination gives no usable suite, so the walk goes on
  // with the next one.
  for (unsigned i = 0;; ++i) {
    unsigned index = 0;
    rc = gnutls_priority_get_cipher_suite_index(cache, i, &index);
    if (rc == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
    if (rc != GNUTLS_E_SUCCESS) continue;
    std::array<unsigned char, 2> id{};
    if (gnutls_cipher_suite_info(index, id.data(), nullptr, nullptr, nullptr, nullptr) != nullptr)
      offered.insert(id);
  }
  gnutls_priority_deinit(cache);
  return offered;
}

// The cipher, MAC and key exchange parts of a list of suites. GnuTLS offers every suite that
// its parts compose, so the list is honoured only if that adds no suite it does not name.
// Only TLS 1.3 in force: its suites are not chosen by this list, which is then only checked
// for names.
std::expected<std::string, std::string> SuiteParts(const std::vector<std::string>& names,
                                                   const std::string& base, bool only13) {
  // The parts go into the priority string, while the code points in wanted record which suites the
  // list really named, for the comparison at the end.
  std::vector<std::string_view> kx, ciphers, macs;
  std::set<std::array<unsigned char, 2>> wanted;
  for (const std::string& name : names) {
    const Suite* suite = FindSuite(name);
    if (suite == nullptr) return Error("cipher_suites: unknown cipher suite \"" + name + "\"");
    AddOnce(kx, suite->kx);
    AddOnce(ciphers, suite->cipher);
    AddOnce(macs, suite->mac);
    // TLS 1.3 suites add their cipher and MAC to the parts but stay out of wanted, as they are
    // exempt from the comparison below.
    if (!suite->kx.empty()) wanted.insert(suite->id);
  }
  // Clears the defaults first, so that only the named parts remain.
  // TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 alone gives
  // ":-CIPHER-ALL:-MAC-ALL:-KX-ALL:+AES-128-GCM:+AEAD:+ECDHE-RSA".
  std::string parts = ":-CIPHER-ALL:-MAC-ALL:-KX-ALL";
  for (const auto& list : {ciphers, macs, kx})
    for (std::string_view item : list) parts += ":+" + std::string(item);
  // The base has to be included, because the protocol versions in it help decide which suites the
  // parts can form.
  auto offered = OfferedSuites(base + parts);
  if (!offered) return Error("cipher_suites: " + offered.error());
  if (only13) return parts;
  for (const std::string& name : names) {
    // Cannot be null here: the first loop has already returned for an unknown name.
    const Suite* suite = FindSuite(name);
    if (!suite->kx.empty() && !offered->contains(suite->id))
      return Error("cipher_suites: " + name + ": not available in GnuTLS");
  }
  // With TLS 1.2 in force, naming ECDHE-RSA with AES-128-GCM and ECDHE-ECDSA with AES-256-GCM
  // yields two key exchanges and two ciphers, which make four suites. The two crossed ones are not
  // in wanted, so the list is refused. Code points that start with 0x13 are TLS 1.3 suites and are
  // passed over.
  for (const auto& id : *offered) {
    if (wanted.contains(id) || id[0] == 0x13) continue;
    return Error(
        "cipher_suites: GnuTLS cannot offer exactly this list (its parts also make other "
        "suites); list every combination of the key exchanges, ciphers and MACs named");
  }
  return parts;
}

std::expected<std::string, std::string> CurveParts(const std::vector<std::string>& names) {
  // Drops the default groups, then adds the named ones in the config's order: X25519 and CurveP256
  // give ":-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1". An empty list would leave no group at all,
  // so the caller skips this function then.
  std::string parts = ":-GROUP-ALL";
  for (const std::string& name : names) {
    auto it = std::ranges::find_if(kCurves, [&](const auto& c) { return c.first == name; });
    if (it == std::end(kCurves))
      return Error("curve_preferences: unknown curve \"" + name +
                   "\" (CurveP256, CurveP384, CurveP521 or X25519)");
    parts += ":+" + std::string(it->second);
  }
  return parts;
}

// Borrows the string's bytes without copying them, so the string must outlive the datum and stay
// unchanged meanwhile. The const_cast is there because the GnuTLS struct has a non-const pointer,
// even for input.
gnutls_datum_t Datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

gnutls_session_t Session(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  return info != nullptr ? static_cast<gnutls_session_t>(info->tls_session) : nullptr;
}

// One subject alternative name of the client's certificate, as text: DNS names, e-mail
// addresses and URIs as they stand, IP addresses in their usual notation.
struct ClientName {
  int type = 0;  // GNUTLS_SAN_*
  std::string text;
};

// Reads the names from the first certificate of the chain, which is the client's own; the rest are
// its issuers. Any failure gives an empty or shorter list, which can only make NamesOneOf match
// less. The names prove nothing by themselves, so Admits verifies the chain before it asks for
// them.
std::vector<ClientName> ClientNames(gnutls_session_t session) {
  std::vector<ClientName> names;
  unsigned count = 0;
  const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
  if (chain == nullptr || count == 0) return names;
  gnutls_x509_crt_t cert = nullptr;
  if (gnutls_x509_crt_init(&cert) != GNUTLS_E_SUCCESS) return names;
  if (gnutls_x509_crt_import(cert, &chain[0], GNUTLS_X509_FMT_DER) == GNUTLS_E_SUCCESS) {
    for (unsigned i = 0;; ++i) {
      std::array<char, 1024> buffer{};
      // Set anew in each round, because the call takes the buffer's capacity here and writes the
      // name's length back.
      std::size_t size = buffer.size();
      int type = gnutls_x509_crt_get_subject_alt_name(cert, i, buffer.data(), &size, nullptr);
      if (type == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) break;
      // A name that cannot be read, or does not fit the buffer, is left out, and the ones after it
      // are still looked at.
      if (type < 0) continue;
      if (type == GNUTLS_SAN_IPADDRESS) {
        std::array<char, INET6_ADDRSTRLEN> text{};
        int family = size == 4 ? AF_INET : size == 16 ? AF_INET6 : -1;
        if (family > 0 && inet_ntop(family, buffer.data(), text.data(), text.size()) != nullptr)
          names.push_back({type, text.data()});
      } else if (type == GNUTLS_SAN_DNSNAME || type == GNUTLS_SAN_RFC822NAME ||
                 type == GNUTLS_SAN_URI) {
        // Taking the length from size keeps a zero byte inside a name, so the name is not cut
        // short there and taken for a shorter allowed one.
        names.push_back({type, std::string(buffer.data(), size)});
      }
    }
  }
  gnutls_x509_crt_deinit(cert);
  return names;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The size test comes first because strncasecmp gets a single length for both, and a string_view
  // need not end in a zero byte.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// DNS names match whatever their case, and so does the domain of an e-mail address (its local
// part is the mail server's to read, so it keeps its case); URIs and addresses match as they
// stand.
bool Matches(const ClientName& name, std::string_view allowed) {
  if (name.type == GNUTLS_SAN_DNSNAME) return EqualIgnoringCase(name.text, allowed);
  if (name.type == GNUTLS_SAN_RFC822NAME) {
    auto at = name.text.rfind('@');
    if (at == std::string::npos || allowed.size() != name.text.size() || allowed.rfind('@') != at)
      return name.text == allowed;
    return std::string_view(name.text).substr(0, at) == allowed.substr(0, at) &&
           EqualIgnoringCase(std::string_view(name.text).substr(at), allowed.substr(at));
  }
  return name.text == allowed;
}

std::string UtcText(std::time_t t) {
  std::tm tm{};
  std::array<char, 32> text{};
  // A time that cannot be split into a date or formatted is shown as its plain number of seconds,
  // so a warning still carries a value.
  if (gmtime_r(&t, &tm) == nullptr ||
      std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &tm) == 0)
    return std::to_string(t);
  return text.data();
}

bool NamesOneOf(gnutls_session_t session, const std::vector<std::string>& allowed) {
  for (const ClientName& name : ClientNames(session))
    for (const std::string& a : allowed)
      if (Matches(name, a)) return true;
  return false;
}

}  // namespace

std::expected<std::string, std::string> TLSPriorities(const TLSConfig& config) {
  auto min = VersionIndex(config.min_version, kDefaultMin, "min_version");
  if (!min) return Error(min.error());
  auto max = VersionIndex(config.max_version, std::size(kVersions) - 1, "max_version");
  if (!max) return Error(max.error());
  // The defaults take part too: max_version TLS11 with min_version left empty compares position 2
  // with 1 and fails, so allowing only old versions means setting both fields.
  if (*min > *max)
    return Error("min_version: " + std::string(kVersions[*min].name) + " is above max_version " +
                 std::string(kVersions[*max].name));
  std::string priorities = "NORMAL:-VERS-ALL";
  // Counts down from the newest version. The test uses i before the decrement, so positions 3 to 2
  // give ":+VERS-TLS1.3:+VERS-TLS1.2", and a minimum of 0 ends the loop without the unsigned i
  // wrapping inside it.
  for (std::size_t i = *max + 1; i-- > *min;) priorities += ":+" + std::string(kVersions[i].gnutls);
  if (!config.curve_preferences.empty()) {
    auto curves = CurveParts(config.curve_preferences);
    if (!curves) return Error(curves.error());
    priorities += *curves;
  }
  if (!config.cipher_suites.empty()) {
    // Passes the string built so far, versions and curves included, so the suites are tried under
    // the settings they will run with. The last argument is true when the minimum is the newest
    // version, TLS 1.3.
    auto suites = SuiteParts(config.cipher_suites, priorities, *min == std::size(kVersions) - 1);
    if (!suites) return Error(suites.error());
    priorities += *suites;
  }
  if (config.prefer_server_cipher_suites) priorities += ":%SERVER_PRECEDENCE";
  // Tries the finished string once more, since without a cipher list nothing above has shown it to
  // GnuTLS. The set of suites is not needed here, only whether the string is accepted.
  if (auto offered = OfferedSuites(priorities); !offered) return Error(offered.error());
  return priorities;
}

std::expected<std::shared_ptr<const TLSCredentials>, std::string> TLSCredentials::Load(
    const TLSConfig& config) {
  auto policy = ParseClientAuth(config.client_auth_type);
  if (!policy) return Error(policy.error());
  auto priorities = TLSPriorities(config);
  if (!priorities) return Error(priorities.error());
  // A certificate or key given in the config itself wins, and its file is then not read. Errors
  // about either one name the file field.
  auto cert = config.cert.empty() ? ReadSmallFile(config.cert_file) : config.cert;
  if (!cert) return Error("cert_file: " + cert.error());
  auto key = config.key.empty() ? ReadSmallFile(config.key_file) : config.key;
  if (!key) return Error("key_file: " + key.error());
  // Plain new, because make_shared cannot reach the private constructor. With the object owned
  // from here on, each early return below frees whatever GnuTLS handles were already made.
  std::shared_ptr<TLSCredentials> tls(new TLSCredentials);
  tls->cert_ = std::move(*cert);
  tls->key_ = std::move(*key);
  tls->priorities_ = std::move(*priorities);
  tls->allowed_sans_ = config.client_allowed_sans;
  // Without verification a client could put any name into its certificate, and Admits returns
  // before it looks at names, so the list would have no effect.
  if (!tls->allowed_sans_.empty() && !policy->verify)
    return Error(
        "client_allowed_sans: needs a client_auth_type that verifies the certificate "
        "(VerifyClientCertIfGiven or RequireAndVerifyClientCert)");
  tls->request_cert_ = policy->request;
  tls->require_cert_ = policy->require;
  tls->verify_cert_ = policy->verify;
  if (gnutls_priority_init(&tls->priority_, tls->priorities_.c_str(), nullptr) !=
          GNUTLS_E_SUCCESS ||
      gnutls_certificate_allocate_credentials(&tls->credentials_) != GNUTLS_E_SUCCESS)
    return Error("cert_file: cannot set up TLS");

  gnutls_datum_t cert_datum = Datum(tls->cert_), key_datum = Datum(tls->key_);
  // Parsed separately to learn the validity times, and only for the first certificate in the text.
  // It is freed before rc is examined, so the error path releases it too.
  gnutls_x509_crt_t first = nullptr;
  gnutls_x509_crt_init(&first);
  int rc = gnutls_x509_crt_import(first, &cert_datum, GNUTLS_X509_FMT_PEM);
  if (rc == GNUTLS_E_SUCCESS) {
    tls->not_before_ = gnutls_x509_crt_get_activation_time(first);
    tls->not_after_ = gnutls_x509_crt_get_expiration_time(first);
  }
  gnutls_x509_crt_deinit(first);
  if (rc != GNUTLS_E_SUCCESS)
    return Error(std::string("cert_file: no PEM certificate: ") + gnutls_strerror(rc));
  rc = gnutls_certificate_set_x509_key_mem(tls->credentials_, &cert_datum, &key_datum,
                                           GNUTLS_X509_FMT_PEM);
  if (rc != GNUTLS_E_SUCCESS)
    return Error(std::string("key_file: not a PEM key for the certificate: ") +
                 gnutls_strerror(rc));
  // Depends on asking for a certificate, not on verifying it: a policy that requests one without
  // verifying it still needs a readable CA file.
  if (policy->request) {
    if (config.client_ca_file.empty())
      return Error("client_ca_file: needed for client_auth_type " + config.client_auth_type);
    auto cas = ReadSmallFile(config.client_ca_file);
    if (!cas) return Error("client_ca_file: " + cas.error());
    gnutls_datum_t ca_datum = Datum(*cas);
    // The call returns how many certificates it loaded or a negative error, so zero, a file
    // without any, is refused as well.
    if (gnutls_certificate_set_x509_trust_mem(tls->credentials_, &ca_datum, GNUTLS_X509_FMT_PEM) <=
        0)
      return Error("client_ca_file: no PEM certificate");
  }
  return tls;
}

TLSCredentials::~TLSCredentials() {
  // Load may give up before either handle exists, hence the null checks.
  if (credentials_ != nullptr) gnutls_certificate_free_credentials(credentials_);
  if (priority_ != nullptr) gnutls_priority_deinit(priority_);
}

void TLSCredentials::Prepare(MHD_Connection* connection) const {
  gnutls_session_t session = Session(connection);
  // A connection without a TLS session has nothing to set up and is left as it is.
  if (session == nullptr) return;
  gnutls_priority_set(session, priority_);
  gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials_);
  // The client is not asked for a certificate at all; Admits lets such a connection through by the
  // same flag.
  if (!request_cert_) {
    gnutls_certificate_server_set_request(session, GNUTLS_CERT_IGNORE);
    return;
  }
  gnutls_certificate_server_set_request(session,
                                        require_cert_ ? GNUTLS_CERT_REQUIRE : GNUTLS_CERT_REQUEST);
  // The handshake itself then fails for a certificate the client CAs did not sign. (GnuTLS
  // would fail it for a missing certificate too, so an optional one is checked in Admits.)
  if (require_cert_ && verify_cert_) gnutls_session_set_verify_cert(session, nullptr, 0);
}

std::optional<std::string> TLSCredentials::ValidityWarning(
    std::chrono::system_clock::time_point now) const {
  std::time_t at = std::chrono::system_clock::to_time_t(now);
  // GnuTLS gives (time_t)-1 for a time it cannot read.
  if (not_after_ != static_cast<std::time_t>(-1) && at > not_after_)
    return "the server certificate expired at " + UtcText(not_after_) +
           "; clients that verify it refuse to connect";
  if (not_before_ != static_cast<std::time_t>(-1) && at < not_before_)
    return "the server certificate is not valid before " + UtcText(not_before_) +
           "; clients that verify it refuse to connect";
  return std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> TLSCredentials::NextValidityChange(
    std::chrono::system_clock::time_point now) const {
  // Mirrors the comparisons in ValidityWarning and has to change together with them. With a
  // validity from 100 to 200, a time of 50 gives 100, times 100 to 200 give 201, and from 201 on
  // there is no further change.
  std::time_t at = std::chrono::system_clock::to_time_t(now);
  constexpr auto kUnread = static_cast<std::time_t>(-1);
  if (not_before_ != kUnread && not_before_ > at)
    return std::chrono::system_clock::from_time_t(not_before_);
  // Valid through the whole second of not_after: the warning holds from the next one.
  if (not_after_ != kUnread && not_after_ >= at)
    return std::chrono::system_clock::from_time_t(not_after_ + 1);
  return std::nullopt;
}

bool TLSCredentials::Admits(MHD_Connection* connection) const {
  if (!request_cert_) return true;
  gnutls_session_t session = Session(connection);
  // Refuses here, unlike Prepare, which just returns: the policy asks for a certificate and there
  // is no session to find one in.
  if (session == nullptr) return false;
  unsigned count = 0;
  bool given = gnutls_certificate_get_peers(session, &count) != nullptr && count > 0;
  // A name to check needs a certificate that carries it.
  if (!given) return !require_cert_ && allowed_sans_.empty();
  // This policy wants a certificate but does not check who signed it, so having one is enough.
  if (!verify_cert_) return true;
  unsigned status = 0;
  // The return code says whether the check could be run, and status holds the reasons for distrust
  // as bits. Both must be zero, as a successful call can still report a bad certificate.
  if (gnutls_certificate_verify_peers2(session, &status) != GNUTLS_E_SUCCESS || status != 0)
    return false;
  // Reached only with a verified chain, so the names can be relied on. An empty list admits any
  // client that got this far; otherwise one matching name is enough.
  return allowed_sans_.empty() || NamesOneOf(session, allowed_sans_);
}

}  // namespace kestu::web
