#pragma once

// One HTTP connection to the Docker Engine, over a unix socket or TCP (optionally TLS).
// The connection stays open between requests and is closed with the Transport.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dockerapi/config.h"
#include "lib/http/client.h"

namespace kestu::dockerapi {

// The request machinery is the generic HTTP client's; these are its names here.
using CurlApi = http::CurlApi;
using Cancellation = http::Cancellation;

struct TransportOptions {
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds total_timeout{10000};
  size_t max_body = size_t{16} << 20;
  // The libcurl functions to use; null for the library loaded at run time.
  const CurlApi* curl = nullptr;
  // Null for requests that only their time-outs end.
  std::shared_ptr<Cancellation> cancel = nullptr;
  // Told what an older libcurl makes the requests go without (a refused option they can do
  // without), each time a request goes without it; null to say nothing.
  std::function<void(const std::string&)> notice = nullptr;
};

using Response = http::Response;

class Transport {
 public:
  Transport(Config config, TransportOptions options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // GET `path` (which starts with "/"). Any HTTP status is a response; only transport
  // failures (no connection, time-out, TLS, oversized body) are errors.
  std::expected<Response, std::string> Get(std::string_view path);

 private:
  std::string Url(std::string_view path) const;

  Config config_;
  TransportOptions options_;
  std::unique_ptr<http::Client> client_;
  // Set once a request went through: the socket is known to answer.
  bool reached_ = false;
};

}  // namespace kestu::dockerapi
