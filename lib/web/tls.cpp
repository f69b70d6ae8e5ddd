#include "lib/web/tls.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "lib/web/files.h"

namespace web {
namespace {

gnutls_datum_t Datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

// Has GnuTLS read the PEM texts the way the server will, so that a bad file is named at start.
std::expected<void, std::string> Check(const std::string& cert, const std::string& key,
                                       const std::string* client_cas) {
  gnutls_certificate_credentials_t credentials = nullptr;
  if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS)
    return std::unexpected("cert_file: cannot set up TLS");
  std::expected<void, std::string> result;
  gnutls_datum_t cert_datum = Datum(cert), key_datum = Datum(key);
  gnutls_x509_crt_t first = nullptr;
  gnutls_x509_crt_init(&first);
  int rc = gnutls_x509_crt_import(first, &cert_datum, GNUTLS_X509_FMT_PEM);
  gnutls_x509_crt_deinit(first);
  if (rc != GNUTLS_E_SUCCESS) {
    result = std::unexpected(std::string("cert_file: no PEM certificate: ") + gnutls_strerror(rc));
  } else if ((rc = gnutls_certificate_set_x509_key_mem(credentials, &cert_datum, &key_datum,
                                                       GNUTLS_X509_FMT_PEM)) != GNUTLS_E_SUCCESS) {
    result = std::unexpected(std::string("key_file: not a PEM key for the certificate: ") +
                             gnutls_strerror(rc));
  } else if (client_cas != nullptr) {
    gnutls_datum_t ca_datum = Datum(*client_cas);
    if (gnutls_certificate_set_x509_trust_mem(credentials, &ca_datum, GNUTLS_X509_FMT_PEM) <= 0)
      result = std::unexpected("client_ca_file: no PEM certificate");
  }
  gnutls_certificate_free_credentials(credentials);
  return result;
}

}  // namespace

std::expected<TLSCredentials, std::string> TLSCredentials::Load(
    const std::optional<TLSConfig>& config) {
  TLSCredentials tls;
  if (!config) return tls;
  auto policy = ParseClientAuth(config->client_auth_type);
  if (!policy) return std::unexpected(policy.error());
  auto cert = ReadSmallFile(config->cert_file);
  if (!cert) return std::unexpected("cert_file: " + cert.error());
  auto key = ReadSmallFile(config->key_file);
  if (!key) return std::unexpected("key_file: " + key.error());
  tls.enabled_ = true;
  tls.cert_ = std::move(*cert);
  tls.key_ = std::move(*key);
  tls.request_cert_ = policy->request;
  tls.require_cert_ = policy->require;
  tls.verify_cert_ = policy->verify;
  if (policy->request) {
    if (config->client_ca_file.empty())
      return std::unexpected("client_ca_file: needed for client_auth_type " +
                             config->client_auth_type);
    auto cas = ReadSmallFile(config->client_ca_file);
    if (!cas) return std::unexpected("client_ca_file: " + cas.error());
    tls.client_cas_ = std::move(*cas);
  }
  if (auto checked = Check(tls.cert_, tls.key_, policy->request ? &tls.client_cas_ : nullptr);
      !checked)
    return std::unexpected(checked.error());
  return tls;
}

void TLSCredentials::AddOptions(std::vector<MHD_OptionItem>& items) const {
  if (!enabled_) return;
  items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(cert_.c_str())});
  items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(key_.c_str())});
  // With a trust list the library asks every client for a certificate.
  if (request_cert_)
    items.push_back({MHD_OPTION_HTTPS_MEM_TRUST, 0, const_cast<char*>(client_cas_.c_str())});
}

namespace {
gnutls_session_t Session(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
  return info != nullptr ? static_cast<gnutls_session_t>(info->tls_session) : nullptr;
}
}  // namespace

void TLSCredentials::Prepare(MHD_Connection* connection) const {
  if (!enabled_ || !request_cert_) return;
  gnutls_session_t session = Session(connection);
  if (session == nullptr) return;
  if (!require_cert_) return;
  gnutls_certificate_server_set_request(session, GNUTLS_CERT_REQUIRE);
  // The handshake itself then fails for a certificate the client CAs did not sign. (GnuTLS
  // would fail it for a missing certificate too, so an optional one is checked in Admits.)
  if (verify_cert_) gnutls_session_set_verify_cert(session, nullptr, 0);
}

bool TLSCredentials::Admits(MHD_Connection* connection) const {
  if (!enabled_ || !request_cert_) return true;
  gnutls_session_t session = Session(connection);
  if (session == nullptr) return false;
  unsigned count = 0;
  bool given = gnutls_certificate_get_peers(session, &count) != nullptr && count > 0;
  if (!given) return !require_cert_;
  if (!verify_cert_) return true;
  unsigned status = 0;
  return gnutls_certificate_verify_peers2(session, &status) == GNUTLS_E_SUCCESS && status == 0;
}

}  // namespace web
