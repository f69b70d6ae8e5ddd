#pragma once

// One HTTP connection to the Docker Engine, over a unix socket or TCP (optionally TLS).
// The connection stays open between requests and is closed with the Transport.

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lib/dockerapi/config.h"

namespace dockerapi {

struct TransportOptions {
  std::chrono::milliseconds connectTimeout{2000};
  std::chrono::milliseconds totalTimeout{10000};
  size_t maxBody = size_t{16} << 20;
};

struct Response {
  long status = 0;
  // Header names in lower case; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  std::string body;
};

class Transport {
 public:
  Transport(Config config, TransportOptions options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // GET `path` (which starts with "/"). Any HTTP status is a response; only transport
  // failures (no connection, time-out, TLS, oversized body) are errors.
  std::expected<Response, std::string> Get(std::string_view path);

  // The curl handle and what its callbacks fill; defined in transport.cpp.
  struct Handle;

 private:
  void Configure(const std::string& url, Response& response, bool& tooLarge);
  std::string Url(std::string_view path) const;

  Config config_;
  TransportOptions options_;
  std::unique_ptr<Handle> handle_;
};

// Kept for the start-up order; it sets up nothing. libcurl is opened and initialised on the
// first request that needs it, which at start runs before any other thread exists.
void GlobalInit();

}  // namespace dockerapi
