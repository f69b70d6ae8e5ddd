/*
 * Sends GET requests to the Docker daemon through an http::Client and words each kind of failure
 * for the user. Get first looks for a cancel, then tries a unix socket with a connect of its own
 * until one request has gone through, and only then performs the request at the address built by
 * Url. The connect time-out bounds the probe and is also passed to the client along with the total
 * one; the same cancel object serves both steps.
 */
#include "lib/dockerapi/transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "lib/text/sanitize.h"
#include "lib/text/syserror.h"

namespace kestu::dockerapi {
namespace {

// The error_code overload does not throw, so a path that cannot be examined counts as no file.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Whether anything accepts on the unix socket, asked without libcurl: with no daemon running,
// as on most hosts, the library is then never loaded. A daemon whose accept queue is full
// refuses a non-blocking connect with EAGAIN at once, so the connect is tried again until the
// time-out instead of blocking until the daemon gets round to it.
std::expected<void, std::string> ProbeSocket(const std::string& path,
                                             std::chrono::milliseconds timeout,
                                             const Cancellation* cancel) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The comparison leaves room for a closing NUL, which the zeroed address already supplies after
  // the copied bytes.
  if (path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long");
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + text::ErrnoText(errno));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string error;
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    // Only a full accept queue is worth waiting for; a missing socket or a refused connection ends
    // the probe at once.
    if (errno != EAGAIN) {
      error = "connect " + path + ": " + text::ErrnoText(errno);
      break;
    }
    if (cancel != nullptr && cancel->Cancelled()) {
      error = "connect " + path + ": cancelled";
      break;
    }
    // Checked after a failed try, so even a time-out of zero allows one connect. The poll below
    // watches no descriptor and merely sleeps, for 20 ms or what is left if that is less, so a
    // cancel is noticed between tries.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds(0)) {
      error = "connect " + path + ": timed out after " + std::to_string(timeout.count()) +
              " ms (the daemon accepts no connection)";
      break;
    }
    ::poll(nullptr, 0, static_cast<int>(std::min<long>(left.count(), 20)));
  }
  ::close(fd);
  // The probe's connection is closed by now on success too; it only shows that something listens,
  // and the request makes its own.
  if (!error.empty()) return std::unexpected(error);
  return {};
}

// The client's settings for this daemon. Its certificate is always verified, whatever
// DOCKER_TLS_VERIFY says: against ca.pem of the certificate directory when there is one, else
// against the system's store.
http::Options ClientOptions(const Config& config, const TransportOptions& options) {
  http::Options o;
  o.connect_timeout = options.connect_timeout;
  o.total_timeout = options.total_timeout;
  o.max_body = options.max_body;
  o.curl = options.curl;
  o.cancel = options.cancel;
  o.notice = options.notice;
  o.unix_socket = config.socket_path;
  // Certificate files are looked up only for TLS with a known directory; otherwise the file
  // options keep their defaults.
  if (config.tls && !config.cert_path.empty()) {
    const std::string ca = config.cert_path + "/ca.pem";
    const std::string cert = config.cert_path + "/cert.pem";
    const std::string key = config.cert_path + "/key.pem";
    if (IsFile(ca)) o.ca_file = ca;
    // A certificate is of no use without its key, so the two are set together or not at all.
    if (IsFile(cert) && IsFile(key)) {
      o.cert_file = cert;
      o.key_file = key;
    }
  }
  return o;
}

}  // namespace

// The parameters have been moved from when client_ is built, so it reads the members instead. That
// needs config_ and options_ declared before client_ in the class.
Transport::Transport(Config config, TransportOptions options)
    : config_(std::move(config)),
      options_(std::move(options)),
      client_(std::make_unique<http::Client>(ClientOptions(config_, options_))) {}

Transport::~Transport() = default;

std::string Transport::Url(std::string_view path) const {
  std::string origin;
  if (!config_.socket_path.empty()) {
    origin = "http://localhost";
  } else {
    origin = (config_.tls ? "https://" : "http://") + config_.host_name + ":" +
             std::to_string(config_.port);
  }
  return origin + config_.base_path + std::string(path);
}

std::expected<Response, std::string> Transport::Get(std::string_view path) {
  std::string what = "GET " + text::Sanitize(path) + " at " + text::Sanitize(config_.host);
  // The raw pointer stays valid during the call because options_ shares ownership of the object.
  const Cancellation* cancel = options_.cancel.get();
  if (cancel != nullptr && cancel->Cancelled()) return std::unexpected(what + ": cancelled");
  // TCP daemons are not probed; their connection failures come from the client below.
  if (!reached_ && !config_.socket_path.empty()) {
    if (auto probe = ProbeSocket(config_.socket_path, options_.connect_timeout, cancel); !probe)
      return std::unexpected("cannot connect to the Docker daemon at " +
                             text::Sanitize(config_.host) + ": " + text::Sanitize(probe.error()));
  }
  auto response = client_->Perform({.method = "GET", .url = Url(path)});
  if (!response) {
    const http::Error& e = response.error();
    // Connect opens with the same words as a failed probe, so an unreachable daemon reads alike
    // whichever step found it.
    switch (e.failure) {
      case http::Failure::Cancelled:
        return std::unexpected(what + ": cancelled");
      case http::Failure::TooLarge:
        return std::unexpected(what + ": " + e.message);
      case http::Failure::Connect:
        return std::unexpected("cannot connect to the Docker daemon at " +
                               text::Sanitize(config_.host) + ": " + e.message);
      case http::Failure::Timeout:
        return std::unexpected(what + ": timed out: " + e.message);
      case http::Failure::Other:
        return std::unexpected(what + ": " + e.message);
    }
  }
  // Reached with any HTTP status, since even an error status proves that the daemon answers. The
  // flag is not cleared again, so if the daemon goes away later, the client reports it and not the
  // probe.
  reached_ = true;
  return std::move(*response);
}

}  // namespace kestu::dockerapi
