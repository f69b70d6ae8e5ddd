#pragma once

// The server's side of TLS: certificates, key, client CAs and the protocol settings of a web
// config, turned into what GnuTLS needs for each connection. A connection is set up from the
// credentials in force when it arrives, so a reloaded config applies to the next connection
// without touching those already open.

#include <gnutls/gnutls.h>
#include <microhttpd.h>

#include <chrono>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/web/server.h"

namespace kestu::web {

// The GnuTLS priority string for the protocol settings of a TLS config (versions, cipher
// suites, curves, whose order wins); an error names the field and the value GnuTLS cannot
// honour.
std::expected<std::string, std::string> TLSPriorities(const TLSConfig& config);

class TLSCredentials {
 public:
  // Reads and checks the files and settings a config names; an error names the field.
  static std::expected<std::shared_ptr<const TLSCredentials>, std::string> Load(
      const TLSConfig& config);
  ~TLSCredentials();
  TLSCredentials(const TLSCredentials&) = delete;
  TLSCredentials& operator=(const TLSCredentials&) = delete;

  const std::string& CertPem() const { return cert_; }
  const std::string& KeyPem() const { return key_; }
  const std::string& Priorities() const { return priorities_; }

  // Sets a new connection's session up before its handshake: these credentials, the protocol
  // settings and the client certificate policy. The session refers to this object until it
  // ends, so the caller keeps it alive as long.
  void Prepare(MHD_Connection* connection) const;
  // Whether a connection's client certificate satisfies the policy once the handshake is done.
  bool Admits(MHD_Connection* connection) const;
  // Says so when the certificate served has expired or is not valid yet at `now`: clients that
  // verify it refuse the connection, and nothing else would tell.
  std::optional<std::string> ValidityWarning(std::chrono::system_clock::time_point now) const;
  // When that warning next changes after `now` (the certificate becomes valid or runs out),
  // if it ever does.
  std::optional<std::chrono::system_clock::time_point> NextValidityChange(
      std::chrono::system_clock::time_point now) const;

 private:
  TLSCredentials() = default;

  bool request_cert_ = false;              // ask the client for a certificate
  bool require_cert_ = false;              // refuse a client without one
  bool verify_cert_ = false;               // refuse a certificate the client CAs did not sign
  std::vector<std::string> allowed_sans_;  // empty: any client the CAs signed
  std::string cert_, key_, priorities_;
  std::time_t not_before_ = 0, not_after_ = 0;  // of the certificate served, the first in the file
  gnutls_certificate_credentials_t credentials_ = nullptr;
  gnutls_priority_t priority_ = nullptr;
};

}  // namespace kestu::web
