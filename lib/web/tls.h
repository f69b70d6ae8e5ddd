#pragma once

// The server's side of TLS: the certificate and key read at start, and the client certificate
// policy applied to each connection.

#include <microhttpd.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lib/web/server.h"

namespace web {

class TLSCredentials {
 public:
  // Nothing to load without a config: the server speaks plain HTTP.
  static std::expected<TLSCredentials, std::string> Load(const std::optional<TLSConfig>& config);

  bool Enabled() const { return enabled_; }
  // The library options that carry the credentials; they point into this object.
  void AddOptions(std::vector<MHD_OptionItem>& items) const;
  // Sets the client certificate policy on a new connection's session, before its handshake.
  void Prepare(MHD_Connection* connection) const;
  // Whether a connection's client certificate satisfies the policy once the handshake is done.
  bool Admits(MHD_Connection* connection) const;

 private:
  bool enabled_ = false;
  bool request_cert_ = false;  // ask the client for a certificate
  bool require_cert_ = false;  // refuse a client without one
  bool verify_cert_ = false;   // refuse a certificate the client CAs did not sign
  std::string cert_, key_, client_cas_;
};

}  // namespace web
