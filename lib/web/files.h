#pragma once

// Small files named by configuration: certificates, keys, the web config itself.

#include <expected>
#include <string>
#include <string_view>

namespace kestu::web {

// The whole file, or a reason it cannot be had ("no such file", "larger than 1 MiB", ...).
std::expected<std::string, std::string> ReadSmallFile(const std::string& path);

struct ClientAuth {
  bool request = false;
  bool require = false;
  bool verify = false;
};

// The client certificate policy of a client_auth_type name ("" means NoClientCert).
std::expected<ClientAuth, std::string> ParseClientAuth(std::string_view name);

}  // namespace kestu::web
