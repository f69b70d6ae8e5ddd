#include "lib/dockerapi/transport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/dockerapi/curl_loader.h"
#include "lib/text/sanitize.h"

namespace dockerapi {

struct Transport::Handle {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
  // Set once a request went through: the socket is known to answer.
  bool reached = false;
  char error[CURL_ERROR_SIZE] = {};
  size_t maxBody = 0;
  Response* response = nullptr;
  bool* tooLarge = nullptr;
  ~Handle() {
    if (curl) api->easy_cleanup(curl);
  }
};

namespace {

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* h = static_cast<Transport::Handle*>(user);
  size_t n = size * count;
  if (h->response->body.size() + n > h->maxBody) {
    *h->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  h->response->body.append(data, n);
  return n;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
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
  std::string name = Trim(line.substr(0, colon));
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  h->response->headers[name] = Trim(line.substr(colon + 1));
  return line.size();
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Whether anything listens on the unix socket, asked without libcurl: with no daemon running,
// as on most hosts, the library is then never loaded.
std::expected<void, std::string> probeSocket(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long");
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  int rc = 0;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  std::string error = rc == 0 ? "" : std::string("connect ") + path + ": " + std::strerror(errno);
  ::close(fd);
  if (rc != 0) return std::unexpected(error);
  return {};
}

}  // namespace

// libcurl is loaded and initialised on the first request that needs it (curl_loader.cpp).
void GlobalInit() {}

Transport::Transport(Config config, TransportOptions options)
    : config_(std::move(config)), options_(options), handle_(std::make_unique<Handle>()) {
  handle_->maxBody = options_.maxBody;
}

Transport::~Transport() = default;

std::string Transport::Url(std::string_view path) const {
  std::string origin;
  if (!config_.socketPath.empty()) {
    origin = "http://localhost";
  } else {
    origin = (config_.tls ? "https://" : "http://") + config_.hostName + ":" +
             std::to_string(config_.port);
  }
  return origin + config_.basePath + std::string(path);
}

void Transport::Configure(const std::string& url, Response& response, bool& tooLarge) {
  CURL* c = handle_->curl;
  const CurlApi& api = *handle_->api;
  // A reset keeps the open connection, so one client's requests share it.
  api.easy_reset(c);
  handle_->response = &response;
  handle_->tooLarge = &tooLarge;
  handle_->error[0] = '\0';
  api.easy_setopt(c, CURLOPT_URL, url.c_str());
  api.easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->error);
  api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // The daemon is reached directly, never through a proxy named in the environment.
  api.easy_setopt(c, CURLOPT_NOPROXY, "*");
  // No signals from curl: the program ignores SIGPIPE and runs curl off the main thread.
  api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout.count()));
  api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBody));
  api.easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  api.easy_setopt(c, CURLOPT_WRITEDATA, handle_.get());
  api.easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  api.easy_setopt(c, CURLOPT_HEADERDATA, handle_.get());
  if (!config_.socketPath.empty())
    api.easy_setopt(c, CURLOPT_UNIX_SOCKET_PATH, config_.socketPath.c_str());
  if (!config_.tls) return;
  // The daemon's certificate is always verified, whatever DOCKER_TLS_VERIFY says: against
  // ca.pem of the certificate directory when there is one, else against the system's store.
  api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (config_.certPath.empty()) return;
  std::string ca = config_.certPath + "/ca.pem";
  std::string cert = config_.certPath + "/cert.pem";
  std::string key = config_.certPath + "/key.pem";
  if (IsFile(ca)) api.easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  if (IsFile(cert) && IsFile(key)) {
    api.easy_setopt(c, CURLOPT_SSLCERT, cert.c_str());
    api.easy_setopt(c, CURLOPT_SSLKEY, key.c_str());
  }
}

std::expected<Response, std::string> Transport::Get(std::string_view path) {
  std::string what = "GET " + text::Sanitize(path) + " at " + text::Sanitize(config_.host);
  if (!handle_->reached && !config_.socketPath.empty()) {
    if (auto probe = probeSocket(config_.socketPath); !probe)
      return std::unexpected("cannot connect to the Docker daemon at " +
                             text::Sanitize(config_.host) + ": " + text::Sanitize(probe.error()));
  }
  if (!handle_->curl) {
    const auto& api = Curl();
    if (!api) return std::unexpected(what + ": " + api.error());
    handle_->api = *api;
    handle_->curl = handle_->api->easy_init();
  }
  if (!handle_->curl) return std::unexpected(what + ": cannot create an HTTP handle");
  Response response;
  bool tooLarge = false;
  Configure(Url(path), response, tooLarge);
  CURLcode rc = handle_->api->easy_perform(handle_->curl);
  if (tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(what + ": response body exceeds " + std::to_string(options_.maxBody) +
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

}  // namespace dockerapi
