/*
 * Sends PromQL queries to a Prometheus server over HTTP and turns every failure into one line of
 * text for the user. Open reads the secrets and builds the client once; Query then sends through
 * Send, checks the status and parses the body. The limits given to Open bound both the body the
 * client accepts and what the parser takes. Whether the server refuses POST is remembered in
 * get_only_ between queries.
 */
#include "cmd/kestu-fleet/server.h"

#include <fstream>
#include <sstream>

#include "lib/text/sanitize.h"
#include "lib/text/space.h"

namespace kestu::fleet {
namespace {

// A secret file's first line, without the line break that editors leave.
std::expected<std::string, std::string> ReadSecret(const std::string& path, const char* flag) {
  // Only a trailing carriage return is removed, so spaces stay part of the secret, and a file
  // starting with a blank line counts as empty. Errors name the flag and the path, never the
  // content.
  std::ifstream in(path);
  if (!in)
    return std::unexpected(std::string("bad flag --") + flag + ": cannot read " +
                           text::Sanitize(path));
  std::string line;
  std::getline(in, line);
  if (line.ends_with('\r')) line.pop_back();
  if (line.empty())
    return std::unexpected(std::string("bad flag --") + flag + ": " + text::Sanitize(path) +
                           " is empty");
  return line;
}

std::string FirstLine(std::string_view body) {
  // Without a line break find gives npos and the whole body is taken. The 160 bytes are counted
  // after trimming and before sanitizing.
  body = text::TrimAsciiSpace(body.substr(0, body.find('\n')));
  return text::Sanitize(body.substr(0, 160));
}

}  // namespace

std::string StatusError(long status, std::string_view body) {
  const std::string head = "HTTP " + std::to_string(status);
  // The comparison relies on ParseAnswer's exact wording, so the two must change together. A body
  // that is no JSON, as a proxy may send, is quoted by its first line; an empty one leaves just
  // "HTTP 502".
  if (auto answer = ParseAnswer(body); !answer && answer.error() != "the answer is no JSON")
    return head + ": " + answer.error();
  const std::string line = FirstLine(body);
  return line.empty() ? head : head + ": " + line;
}

// The parameter has been moved from by the time the client is built, so the client takes the
// member, and options_ must be declared before client_.
Server::Server(std::string url, http::Options options, AnswerLimits limits)
    : url_(std::move(url)),
      limits_(limits),
      options_(std::move(options)),
      client_(std::make_unique<http::Client>(options_)) {}

std::expected<std::unique_ptr<Server>, std::string> Server::Open(
    const Flags& flags, std::shared_ptr<http::Cancellation> cancel, AnswerLimits limits,
    const http::CurlApi* curl) {
  http::Options o;
  o.max_body = limits.max_bytes;
  o.curl = curl;
  o.cancel = std::move(cancel);
  o.user = flags.user;
  if (!flags.password_file.empty()) {
    auto p = ReadSecret(flags.password_file, "prometheus.password-file");
    if (!p) return std::unexpected(p.error());
    o.password = *p;
  }
  if (!flags.bearer_token_file.empty()) {
    auto t = ReadSecret(flags.bearer_token_file, "prometheus.bearer-token-file");
    if (!t) return std::unexpected(t.error());
    o.bearer_token = *t;
  }
  o.ca_file = flags.ca_file;
  o.cert_file = flags.cert_file;
  o.key_file = flags.key_file;
  return std::unique_ptr<Server>(new Server(flags.url, std::move(o), limits));
}

std::expected<http::Response, std::string> Server::Send(const std::string& promql,
                                                        std::chrono::milliseconds timeout) {
  // The same encoded text serves as the POST body and as the GET query string.
  const std::string form = "query=" + http::FormEncode(promql);
  http::Request r;
  if (get_only_) {
    r.url = url_ + "/api/v1/query?" + form;
  } else {
    r.method = "POST";
    r.url = url_ + "/api/v1/query";
    r.body = form;
  }
  r.timeout = timeout;
  auto response = client_->Perform(r);
  // A 405 switches this server to GET for good and repeats the query with the full timeout again.
  // As get_only_ is then set, a second 405 is returned to the caller and the recursion ends.
  if (response && response->status == 405 && !get_only_) {
    get_only_ = true;
    return Send(promql, timeout);
  }
  if (!response) {
    switch (response.error().failure) {
      case http::Failure::Connect:
        return std::unexpected("cannot connect to " + text::Sanitize(url_) + ": " +
                               response.error().message);
      case http::Failure::Timeout:
        return std::unexpected("no answer from " + text::Sanitize(url_) + " within " +
                               std::to_string(timeout.count()) + " ms");
      case http::Failure::TooLarge:
        return std::unexpected("the answer is larger than the " +
                               std::to_string(limits_.max_bytes >> 20) + " MiB accepted");
      case http::Failure::Cancelled:
        return std::unexpected("cancelled");
      case http::Failure::Other:
        return std::unexpected(text::Sanitize(url_) + ": " + response.error().message);
    }
  }
  return std::move(*response);
}

std::expected<Answer, std::string> Server::Query(const std::string& promql,
                                                 std::chrono::milliseconds timeout) {
  auto response = Send(promql, timeout);
  if (!response) return std::unexpected(response.error());
  // Any status but 200 becomes an error, even when the body would parse as an answer.
  if (response->status != 200)
    return std::unexpected(StatusError(response->status, response->body));
  return ParseAnswer(response->body, limits_);
}

}  // namespace kestu::fleet
