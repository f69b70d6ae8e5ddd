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

#include "lib/dockerapi/curl_loader.h"
#include "lib/text/sanitize.h"
#include "lib/text/space.h"
#include "lib/text/syserror.h"

namespace kestu::dockerapi {

void Cancellation::Cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  // The socket stays open for its owner to close; shut down, it wakes the owner's wait at once.
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
}

bool Cancellation::Cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

bool Cancellation::Track(int fd) {
  std::lock_guard lock(mu_);
  if (cancelled_) return false;
  open_.push_back(fd);
  return true;
}

void Cancellation::Untrack(int fd) {
  std::lock_guard lock(mu_);
  std::erase(open_, fd);
}

struct Transport::Handle {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  // Set once a request went through: the socket is known to answer.
  bool reached = false;
  char error[CURL_ERROR_SIZE] = {};
  size_t max_body = 0;
  Response* response = nullptr;
  bool* too_large = nullptr;
  ~Handle() {
    if (curl) api->easy_cleanup(curl);
  }
};

namespace {

// Builds with KESTU_CURL_PROTOCOLS_BY_NAME=0 always use the bit mask, as old libraries need.
#ifndef KESTU_CURL_PROTOCOLS_BY_NAME
#define KESTU_CURL_PROTOCOLS_BY_NAME 1
#endif
constexpr bool kTryProtocolsByName = KESTU_CURL_PROTOCOLS_BY_NAME != 0;

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* h = static_cast<Transport::Handle*>(user);
  size_t n = size * count;
  if (h->response->body.size() + n > h->max_body) {
    *h->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  h->response->body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* h = static_cast<Transport::Handle*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    h->response->headers.clear();  // a new response begins (after an interim 1xx one)
    return line.size();
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  const std::string name = text::AsciiLower(text::TrimAsciiSpace(line.substr(0, colon)));
  h->response->headers[name] = std::string(text::TrimAsciiSpace(line.substr(colon + 1)));
  return line.size();
}

// The sockets of a cancellable transport, opened and closed here so that a cancel from another
// thread can shut them down. A socket is forgotten before it is closed, so its number, free
// for reuse once closed, is never shut down under another owner.
curl_socket_t OnOpenSocket(void* user, curlsocktype /*purpose*/, curl_sockaddr* address) {
  int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  if (!static_cast<Cancellation*>(user)->Track(fd)) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  return fd;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
  static_cast<Cancellation*>(user)->Untrack(fd);
  return ::close(fd);
}

// Also asked while a connection is being made, which a shutdown does not end.
int OnProgress(void* user, curl_off_t /*dltotal*/, curl_off_t /*dlnow*/, curl_off_t /*ultotal*/,
               curl_off_t /*ulnow*/) {
  return static_cast<Cancellation*>(user)->Cancelled() ? 1 : 0;
}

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
  if (path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long");
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + text::ErrnoText(errno));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string error;
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      error = "connect " + path + ": " + text::ErrnoText(errno);
      break;
    }
    if (cancel != nullptr && cancel->Cancelled()) {
      error = "connect " + path + ": cancelled";
      break;
    }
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
  if (!error.empty()) return std::unexpected(error);
  return {};
}

// Sets curl options one after another; after the first that libcurl refuses, it sets no more
// and keeps that option's name. A library too old for an option refuses it, and a request
// made without every option (the protocol restriction, the time-outs) must not be made.
class OptionSetter {
 public:
  OptionSetter(const CurlApi& api, CURL* curl) : api_(api), curl_(curl) {}
  template <typename T>
  void operator()(CURLoption option, const char* name, T value) {
    if (!error_.empty()) return;
    CURLcode rc = api_.easy_setopt(curl_, option, value);
    if (rc != CURLE_OK)
      error_ = std::string("libcurl refused ") + name + ": " + api_.easy_strerror(rc);
  }
  // Sets the option if libcurl takes it; a refusal here is no error.
  template <typename T>
  bool Try(CURLoption option, T value) {
    return error_.empty() && api_.easy_setopt(curl_, option, value) == CURLE_OK;
  }
  std::expected<void, std::string> Result() const {
    if (error_.empty()) return {};
    return std::unexpected(error_);
  }

 private:
  const CurlApi& api_;
  CURL* curl_;
  std::string error_;
};

}  // namespace

Transport::Transport(Config config, TransportOptions options)
    : config_(std::move(config)),
      options_(std::move(options)),
      handle_(std::make_unique<Handle>()) {
  handle_->max_body = options_.max_body;
}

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

std::expected<void, std::string> Transport::Configure(const std::string& url, Response& response,
                                                      bool& too_large) {
  CURL* c = handle_->curl;
  // A reset keeps the open connection, so one client's requests share it.
  handle_->api->easy_reset(c);
  handle_->response = &response;
  handle_->too_large = &too_large;
  handle_->error[0] = '\0';
  OptionSetter set(*handle_->api, c);
  set(CURLOPT_URL, "CURLOPT_URL", url.c_str());
  set(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", handle_->error);
  // HTTP and HTTPS only (a unix socket carries HTTP). A libcurl older than 7.85 (Ubuntu 22.04,
  // RHEL 8) takes the restriction as a bit mask only, which later ones still honour.
  if (!(kTryProtocolsByName && set.Try(kOptProtocolsStr, "http,https")))
    set(kOptProtocols, "CURLOPT_PROTOCOLS", static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L);
  // The path goes out exactly as built: no "." or ".." segment is folded away.
  set(CURLOPT_PATH_AS_IS, "CURLOPT_PATH_AS_IS", 1L);
  // The daemon is reached directly, never through a proxy named in the environment.
  set(CURLOPT_NOPROXY, "CURLOPT_NOPROXY", "*");
  // No signals from curl: the program ignores SIGPIPE and runs curl off the main thread.
  set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS",
      static_cast<long>(options_.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", static_cast<long>(options_.total_timeout.count()));
  set(CURLOPT_MAXFILESIZE_LARGE, "CURLOPT_MAXFILESIZE_LARGE",
      static_cast<curl_off_t>(options_.max_body));
  set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", OnBody);
  set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", handle_.get());
  set(CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", OnHeader);
  set(CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", handle_.get());
  if (Cancellation* cancel = options_.cancel.get()) {
    set(CURLOPT_OPENSOCKETFUNCTION, "CURLOPT_OPENSOCKETFUNCTION", OnOpenSocket);
    set(CURLOPT_OPENSOCKETDATA, "CURLOPT_OPENSOCKETDATA", cancel);
    set(CURLOPT_CLOSESOCKETFUNCTION, "CURLOPT_CLOSESOCKETFUNCTION", OnCloseSocket);
    set(CURLOPT_CLOSESOCKETDATA, "CURLOPT_CLOSESOCKETDATA", cancel);
    set(CURLOPT_XFERINFOFUNCTION, "CURLOPT_XFERINFOFUNCTION", OnProgress);
    set(CURLOPT_XFERINFODATA, "CURLOPT_XFERINFODATA", cancel);
    set(CURLOPT_NOPROGRESS, "CURLOPT_NOPROGRESS", 0L);
  }
  if (!config_.socket_path.empty())
    set(CURLOPT_UNIX_SOCKET_PATH, "CURLOPT_UNIX_SOCKET_PATH", config_.socket_path.c_str());
  if (!config_.tls) return set.Result();
  // The daemon's certificate is always verified, whatever DOCKER_TLS_VERIFY says: against
  // ca.pem of the certificate directory when there is one, else against the system's store.
  set(CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L);
  set(CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L);
  if (config_.cert_path.empty()) return set.Result();
  std::string ca = config_.cert_path + "/ca.pem";
  std::string cert = config_.cert_path + "/cert.pem";
  std::string key = config_.cert_path + "/key.pem";
  if (IsFile(ca)) set(CURLOPT_CAINFO, "CURLOPT_CAINFO", ca.c_str());
  if (IsFile(cert) && IsFile(key)) {
    set(CURLOPT_SSLCERT, "CURLOPT_SSLCERT", cert.c_str());
    set(CURLOPT_SSLKEY, "CURLOPT_SSLKEY", key.c_str());
  }
  return set.Result();
}

std::expected<Response, std::string> Transport::Get(std::string_view path) {
  std::string what = "GET " + text::Sanitize(path) + " at " + text::Sanitize(config_.host);
  const Cancellation* cancel = options_.cancel.get();
  if (cancel != nullptr && cancel->Cancelled()) return std::unexpected(what + ": cancelled");
  if (!handle_->reached && !config_.socket_path.empty()) {
    if (auto probe = ProbeSocket(config_.socket_path, options_.connect_timeout, cancel); !probe)
      return std::unexpected("cannot connect to the Docker daemon at " +
                             text::Sanitize(config_.host) + ": " + text::Sanitize(probe.error()));
  }
  if (!handle_->curl) {
    if (options_.curl) {
      handle_->api = options_.curl;
    } else {
      const auto& api = Curl();
      if (!api) return std::unexpected(what + ": " + api.error());
      handle_->api = *api;
    }
    handle_->curl = handle_->api->easy_init();
  }
  if (!handle_->curl) return std::unexpected(what + ": cannot create an HTTP handle");
  Response response;
  bool too_large = false;
  if (auto configured = Configure(Url(path), response, too_large); !configured)
    return std::unexpected(what + ": " + configured.error());
  CURLcode rc = handle_->api->easy_perform(handle_->curl);
  if (rc != CURLE_OK && cancel != nullptr && cancel->Cancelled())
    return std::unexpected(what + ": cancelled");
  if (too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(what + ": response body exceeds " + std::to_string(options_.max_body) +
                           " bytes");
  if (rc != CURLE_OK) {
    std::string detail = handle_->error[0] ? handle_->error : handle_->api->easy_strerror(rc);
    if (rc == CURLE_COULDNT_CONNECT)
      return std::unexpected("cannot connect to the Docker daemon at " +
                             text::Sanitize(config_.host) + ": " + text::Sanitize(detail));
    if (rc == CURLE_OPERATION_TIMEDOUT)
      return std::unexpected(what + ": timed out: " + text::Sanitize(detail));
    return std::unexpected(what + ": " + text::Sanitize(detail));
  }
  handle_->reached = true;
  handle_->api->easy_getinfo(handle_->curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace kestu::dockerapi
