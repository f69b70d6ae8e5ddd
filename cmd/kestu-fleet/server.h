#pragma once

// The query API of a Prometheus-compatible server: instant queries, posted form-encoded as the
// API prefers (and asked again with GET by a server that answers 405), each bounded in time
// and in what it accepts back.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "cmd/kestu-fleet/answer.h"
#include "cmd/kestu-fleet/flags.h"
#include "lib/http/client.h"

namespace kestu::fleet {

class Server {
 public:
  // The client the flags describe; fails when a secret file cannot be read.
  static std::expected<std::unique_ptr<Server>, std::string> Open(
      const Flags& flags, std::shared_ptr<http::Cancellation> cancel, AnswerLimits limits = {},
      const http::CurlApi* curl = nullptr);

  // One instant query, at most `timeout` long; the answer, or one line saying what went wrong.
  std::expected<Answer, std::string> Query(const std::string& promql,
                                           std::chrono::milliseconds timeout);

  const std::string& url() const { return url_; }

 private:
  Server(std::string url, http::Options options, AnswerLimits limits);
  std::expected<http::Response, std::string> Send(const std::string& promql,
                                                  std::chrono::milliseconds timeout);

  std::string url_;
  AnswerLimits limits_;
  http::Options options_;
  std::unique_ptr<http::Client> client_;
  // Set once the server refused a POST: later queries go as GET.
  bool get_only_ = false;
};

// What an answer that is not 200 says: the server's own error when its body has one.
std::string StatusError(long status, std::string_view body);

}  // namespace kestu::fleet
