#include "lib/dockerapi/transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "lib/text/sanitize.h"

namespace dockerapi {

struct Transport::Handle {
  CURL* curl = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  size_t maxBody = 0;
  Response* response = nullptr;
  bool* tooLarge = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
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

}  // namespace

void GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }

Transport::Transport(Config config, TransportOptions options)
    : config_(std::move(config)), options_(options), handle_(std::make_unique<Handle>()) {
  handle_->curl = curl_easy_init();
  handle_->maxBody = options_.maxBody;
}

Transport::~Transport() = default;

std::string Transport::Url(std::string_view path) const {
  std::string origin;
  if (!config_.socketPath.empty()) {
    origin = "http://localhost";
  } else {
    origin = (config_.tls ? "https://" : "http://") + config_.hostName + ":" + std::to_string(config_.port);
  }
  return origin + config_.basePath + std::string(path);
}

void Transport::Configure(const std::string& url, Response& response, bool& tooLarge) {
  CURL* c = handle_->curl;
  // A reset keeps the open connection, so one client's requests share it.
  curl_easy_reset(c);
  handle_->response = &response;
  handle_->tooLarge = &tooLarge;
  handle_->error[0] = '\0';
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, handle_->error);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // The daemon is reached directly, never through a proxy named in the environment.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // No signals from curl: the program ignores SIGPIPE and runs curl off the main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.totalTimeout.count()));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBody));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, handle_.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, handle_.get());
  if (!config_.socketPath.empty()) curl_easy_setopt(c, CURLOPT_UNIX_SOCKET_PATH, config_.socketPath.c_str());
  if (!config_.tls) return;
  // The daemon's certificate is always verified, whatever DOCKER_TLS_VERIFY says: against
  // ca.pem of the certificate directory when there is one, else against the system's store.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (config_.certPath.empty()) return;
  std::string ca = config_.certPath + "/ca.pem";
  std::string cert = config_.certPath + "/cert.pem";
  std::string key = config_.certPath + "/key.pem";
  if (IsFile(ca)) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  if (IsFile(cert) && IsFile(key)) {
    curl_easy_setopt(c, CURLOPT_SSLCERT, cert.c_str());
    curl_easy_setopt(c, CURLOPT_SSLKEY, key.c_str());
  }
}

std::expected<Response, std::string> Transport::Get(std::string_view path) {
  std::string what = "GET " + text::Sanitize(path) + " at " + text::Sanitize(config_.host);
  if (!handle_->curl) return std::unexpected(what + ": cannot create an HTTP handle");
  Response response;
  bool tooLarge = false;
  Configure(Url(path), response, tooLarge);
  CURLcode rc = curl_easy_perform(handle_->curl);
  if (tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(what + ": response body exceeds " + std::to_string(options_.maxBody) + " bytes");
  if (rc != CURLE_OK) {
    std::string detail = handle_->error[0] ? handle_->error : curl_easy_strerror(rc);
    if (rc == CURLE_COULDNT_CONNECT)
      return std::unexpected("cannot connect to the Docker daemon at " + text::Sanitize(config_.host) + ": " +
                             text::Sanitize(detail));
    if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(what + ": timed out: " + text::Sanitize(detail));
    return std::unexpected(what + ": " + text::Sanitize(detail));
  }
  curl_easy_getinfo(handle_->curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace dockerapi
