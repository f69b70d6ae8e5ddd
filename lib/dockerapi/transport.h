#pragma once

// One HTTP connection to the Docker Engine, over a unix socket or TCP (optionally TLS).
// The connection stays open between requests and is closed with the Transport.

#include <chrono>
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dockerapi/config.h"

namespace kestu::dockerapi {

struct CurlApi;

// Ends the requests of the transports that share it, from any thread: the request in progress
// fails at once, its connection shut down under it, and every later one fails unsent.
class Cancellation {
 public:
  void Cancel();
  bool Cancelled() const;

  // A connection's socket, known while it is open so that Cancel can shut it down. Track
  // refuses (false) once cancelled: the connection must then not be made.
  bool Track(int fd);
  void Untrack(int fd);

 private:
  mutable std::mutex mu_;
  bool cancelled_ = false;
  std::vector<int> open_;
};

struct TransportOptions {
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds total_timeout{10000};
  size_t max_body = size_t{16} << 20;
  // The libcurl functions to use; null for the library loaded at run time.
  const CurlApi* curl = nullptr;
  // Null for requests that only their time-outs end.
  std::shared_ptr<Cancellation> cancel = nullptr;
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
  std::expected<void, std::string> Configure(const std::string& url, Response& response,
                                             bool& too_large);
  std::string Url(std::string_view path) const;

  Config config_;
  TransportOptions options_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace kestu::dockerapi
