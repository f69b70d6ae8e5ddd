#pragma once

// HTTP requests over libcurl (loaded at run time, see curl_loader.h): one connection kept open
// between the requests of one client, bounded in time and in the size of what comes back,
// and cut short from any thread by a Cancellation.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestu::http {

struct CurlApi;

// Ends the requests of the clients that share it, from any thread: the request in progress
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

struct Options {
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds total_timeout{10000};
  size_t max_body = size_t{16} << 20;
  // Connect to this unix socket instead of the URL's host.
  std::string unix_socket = {};
  // Basic authentication when `user` is not empty; a bearer token when `bearer_token` is not.
  std::string user = {};
  std::string password = {};
  std::string bearer_token = {};
  // The server's certificate is always verified: against this CA file when given, else
  // against the system's store. A client certificate and its key, when given.
  std::string ca_file = {};
  std::string cert_file = {};
  std::string key_file = {};
  // The libcurl functions to use; null for the library loaded at run time.
  const CurlApi* curl = nullptr;
  // Null for requests that only their time-outs end.
  std::shared_ptr<Cancellation> cancel = nullptr;
  // Told what an older libcurl makes a request go without (a refused option it can do
  // without), each time one goes without it; null to say nothing.
  std::function<void(const std::string&)> notice = nullptr;
};

struct Request {
  // "GET", or "POST" with `body` form-encoded.
  std::string method = "GET";
  std::string url;
  std::string body = {};
  // The most this request may take; zero for the client's total_timeout.
  std::chrono::milliseconds timeout{0};
};

struct Response {
  long status = 0;
  // Header names in lower case; a repeated header keeps its last value.
  std::map<std::string, std::string> headers;
  std::string body;
};

enum class Failure { Connect, Timeout, TooLarge, Cancelled, Other };

struct Error {
  Failure failure = Failure::Other;
  // libcurl's words for it, cleaned for a terminal.
  std::string message;
};

class Client {
 public:
  explicit Client(Options options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Any HTTP status is a response; only transport failures (no connection, time-out, TLS,
  // a body larger than max_body, a cancel) are errors.
  std::expected<Response, Error> Perform(const Request& request);

  // The curl handle and what its callbacks fill; defined in client.cpp.
  struct Handle;

 private:
  std::expected<void, std::string> Configure(const Request& request, Response& response,
                                             bool& too_large);

  Options options_;
  std::unique_ptr<Handle> handle_;
};

// `s` with every byte but unreserved ones percent-encoded, for a query string or form body.
std::string FormEncode(std::string_view s);

}  // namespace kestu::http
