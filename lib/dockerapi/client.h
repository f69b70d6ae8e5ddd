#pragma once

// A Docker Engine API client: configured from the environment, negotiates the API version
// with the daemon's ping, and lists, inspects and tops containers. Every answer is checked
// and every failure comes back as an error value with a message.

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dockerapi/config.h"
#include "lib/dockerapi/transport.h"

namespace kestu::dockerapi {

// A container's process table: column titles and one row of texts per process.
struct Top {
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> processes;
  bool operator==(const Top&) const = default;
};

class Client {
 public:
  // A client for the daemon named by DOCKER_HOST and friends. Fails on a bad setting.
  static std::expected<std::unique_ptr<Client>, std::string> FromEnv(TransportOptions options = {});
  static std::unique_ptr<Client> FromConfig(Config config, TransportOptions options = {});

  // The API version requests use: the fixed one, or the negotiated one after the first request.
  const std::string& APIVersion() const { return version_; }

  // GET /_ping; returns the daemon's "API-Version" header ("" when it sends none).
  std::expected<std::string, std::string> Ping();

  // The running containers, each entry as the daemon sent it.
  std::expected<std::vector<nlohmann::json>, std::string> ContainerList();
  std::expected<nlohmann::json, std::string> ContainerInspect(std::string_view id);
  std::expected<Top, std::string> ContainerTop(std::string_view id);

 private:
  Client(Config config, TransportOptions options);
  std::expected<void, std::string> Negotiate();
  std::expected<nlohmann::json, std::string> GetJson(const std::string& path,
                                                     std::string_view what);

  Config config_;
  Transport transport_;
  std::string version_;
  bool negotiated_ = false;
};

// A container id as the daemon hands them out: 12 to 64 hexadecimal digits. Ids come from the
// daemon's own answers and go into request paths unchanged, so nothing else may pass (a "."
// or "/" would let one answer steer the next request elsewhere).
bool IsContainerId(std::string_view id);

// The message of an error response: the daemon's "message" field when the body has one,
// else the body itself, cut short.
std::string ErrorMessage(long status, std::string_view body);

}  // namespace kestu::dockerapi
