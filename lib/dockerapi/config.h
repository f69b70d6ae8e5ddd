#pragma once

// Where the Docker Engine is and how to talk to it, read from the environment the way
// Docker's own command-line clients read it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestu::dockerapi {

inline constexpr std::string_view kDefaultHost = "unix:///var/run/docker.sock";

struct Config {
  // The daemon's address as given ("unix:///path" or "tcp://host:port"), for messages.
  std::string host;
  // Non-empty for a unix socket; then `host_name` and `port` are unused.
  std::string socket_path;
  std::string host_name;
  uint16_t port = 0;
  // A path prefix that DOCKER_HOST may carry after the address ("" or "/base").
  std::string base_path;
  bool tls = false;
  // Directory of ca.pem, cert.pem and key.pem; empty when none was given.
  std::string cert_path;
  // A fixed API version from DOCKER_API_VERSION; when set, no negotiation takes place.
  std::optional<std::string> fixed_version;
};

// The raw values of the four variables; an unset variable is an empty text.
struct Environment {
  std::string docker_host = {};
  std::string api_version = {};
  std::string cert_path = {};
  std::string tls_verify = {};
  std::string home = {};
};

Environment ReadEnvironment();

std::expected<Config, std::string> ConfigFromEnvironment(const Environment& env);

}  // namespace kestu::dockerapi
