#include "lib/http/client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "lib/http/curl_loader.h"
#include "lib/text/sanitize.h"
#include "lib/text/space.h"

namespace kestu::http {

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

struct Client::Handle {
  const CurlApi* api = nullptr;
  CURL* curl = nullptr;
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
  auto* h = static_cast<Client::Handle*>(user);
  size_t n = size * count;
  if (h->response->body.size() + n > h->max_body) {
    *h->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  h->response->body.append(data, n);
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* h = static_cast<Client::Handle*>(user);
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

// The sockets of a cancellable client, opened and closed here so that a cancel from another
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
  bool Failed() const { return !error_.empty(); }
  std::expected<void, std::string> Result() const {
    if (error_.empty()) return {};
    return std::unexpected(error_);
  }

 private:
  const CurlApi& api_;
  CURL* curl_;
  std::string error_;
};

// Whether the path of `url` has a "." or ".." segment, which libcurl folds unless told not to.
bool HasDotSegment(std::string_view url) {
  size_t scheme = url.find("://");
  size_t start = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (start == std::string_view::npos) return false;
  std::string_view path = url.substr(start + 1);
  path = path.substr(0, path.find_first_of("?#"));
  while (true) {
    size_t slash = path.find('/');
    std::string_view segment = path.substr(0, slash);
    if (segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

void SetCredentials(OptionSetter& set, const Options& o) {
  if (!o.user.empty()) {
    set(CURLOPT_HTTPAUTH, "CURLOPT_HTTPAUTH", static_cast<long>(CURLAUTH_BASIC));
    set(CURLOPT_USERNAME, "CURLOPT_USERNAME", o.user.c_str());
    set(CURLOPT_PASSWORD, "CURLOPT_PASSWORD", o.password.c_str());
  } else if (!o.bearer_token.empty()) {
    set(CURLOPT_HTTPAUTH, "CURLOPT_HTTPAUTH", static_cast<long>(CURLAUTH_BEARER));
    set(CURLOPT_XOAUTH2_BEARER, "CURLOPT_XOAUTH2_BEARER", o.bearer_token.c_str());
  }
  set(CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L);
  set(CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L);
  if (!o.ca_file.empty()) set(CURLOPT_CAINFO, "CURLOPT_CAINFO", o.ca_file.c_str());
  if (!o.cert_file.empty()) set(CURLOPT_SSLCERT, "CURLOPT_SSLCERT", o.cert_file.c_str());
  if (!o.key_file.empty()) set(CURLOPT_SSLKEY, "CURLOPT_SSLKEY", o.key_file.c_str());
}

}  // namespace

Client::Client(Options options)
    : options_(std::move(options)), handle_(std::make_unique<Handle>()) {
  handle_->max_body = options_.max_body;
}

Client::~Client() = default;

std::expected<void, std::string> Client::Configure(const Request& request, Response& response,
                                                   bool& too_large) {
  CURL* c = handle_->curl;
  // A reset keeps the open connection, so one client's requests share it.
  handle_->api->easy_reset(c);
  handle_->response = &response;
  handle_->too_large = &too_large;
  handle_->error[0] = '\0';
  OptionSetter set(*handle_->api, c);
  set(CURLOPT_URL, "CURLOPT_URL", request.url.c_str());
  set(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", handle_->error);
  // HTTP and HTTPS only. A libcurl older than 7.85 (Ubuntu 22.04, RHEL 8) takes the
  // restriction as a bit mask only, which later ones still honour.
  if (!(kTryProtocolsByName && set.Try(kOptProtocolsStr, "http,https")))
    set(kOptProtocols, "CURLOPT_PROTOCOLS", static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L);
  // The path goes out exactly as built: no "." or ".." segment is folded away. A libcurl
  // before 7.42 (CentOS 7's 7.29) cannot be told so: requests go without it, but never one
  // whose path it would fold.
  if (!set.Failed() && !set.Try(CURLOPT_PATH_AS_IS, 1L)) {
    if (HasDotSegment(request.url))
      return std::unexpected(
          "this libcurl takes no CURLOPT_PATH_AS_IS (libcurl 7.42 or "
          "later), and would send the path with its \".\" or \"..\" "
          "segments folded");
    if (options_.notice)
      options_.notice(
          "this libcurl takes no CURLOPT_PATH_AS_IS (libcurl 7.42 or later): "
          "requests go without it");
  }
  // The server is reached directly, never through a proxy named in the environment.
  set(CURLOPT_NOPROXY, "CURLOPT_NOPROXY", "*");
  // No signals from curl: the programs ignore SIGPIPE and run curl off the main thread.
  set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
  // Any encoding libcurl can decode; the body limit applies to the decoded bytes.
  set(CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", "");
  set(CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS",
      static_cast<long>(options_.connect_timeout.count()));
  const auto timeout = request.timeout.count() > 0 ? request.timeout : options_.total_timeout;
  set(CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", static_cast<long>(timeout.count()));
  set(CURLOPT_MAXFILESIZE_LARGE, "CURLOPT_MAXFILESIZE_LARGE",
      static_cast<curl_off_t>(options_.max_body));
  set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", OnBody);
  set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", handle_.get());
  set(CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", OnHeader);
  set(CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", handle_.get());
  if (request.method == "POST") {
    set(CURLOPT_POSTFIELDSIZE, "CURLOPT_POSTFIELDSIZE", static_cast<long>(request.body.size()));
    set(CURLOPT_POSTFIELDS, "CURLOPT_POSTFIELDS", request.body.c_str());
  }
  if (Cancellation* cancel = options_.cancel.get()) {
    set(CURLOPT_OPENSOCKETFUNCTION, "CURLOPT_OPENSOCKETFUNCTION", OnOpenSocket);
    set(CURLOPT_OPENSOCKETDATA, "CURLOPT_OPENSOCKETDATA", cancel);
    set(CURLOPT_CLOSESOCKETFUNCTION, "CURLOPT_CLOSESOCKETFUNCTION", OnCloseSocket);
    set(CURLOPT_CLOSESOCKETDATA, "CURLOPT_CLOSESOCKETDATA", cancel);
    set(CURLOPT_XFERINFOFUNCTION, "CURLOPT_XFERINFOFUNCTION", OnProgress);
    set(CURLOPT_XFERINFODATA, "CURLOPT_XFERINFODATA", cancel);
    set(CURLOPT_NOPROGRESS, "CURLOPT_NOPROGRESS", 0L);
  }
  // A libcurl before 7.40 cannot reach a unix socket: the request fails, saying why.
  if (!options_.unix_socket.empty() && !set.Failed() &&
      !set.Try(CURLOPT_UNIX_SOCKET_PATH, options_.unix_socket.c_str()))
    return std::unexpected(
        "this libcurl takes no CURLOPT_UNIX_SOCKET_PATH (libcurl 7.40 or later), so it cannot "
        "reach a unix socket");
  SetCredentials(set, options_);
  return set.Result();
}

std::expected<Response, Error> Client::Perform(const Request& request) {
  const Cancellation* cancel = options_.cancel.get();
  if (cancel != nullptr && cancel->Cancelled())
    return std::unexpected(Error{Failure::Cancelled, "cancelled"});
  if (!handle_->curl) {
    if (options_.curl) {
      handle_->api = options_.curl;
    } else {
      const auto& api = Curl();
      if (!api) return std::unexpected(Error{Failure::Other, api.error()});
      handle_->api = *api;
    }
    handle_->curl = handle_->api->easy_init();
  }
  if (!handle_->curl) return std::unexpected(Error{Failure::Other, "cannot create an HTTP handle"});
  Response response;
  bool too_large = false;
  if (auto configured = Configure(request, response, too_large); !configured)
    return std::unexpected(Error{Failure::Other, configured.error()});
  CURLcode rc = handle_->api->easy_perform(handle_->curl);
  if (rc != CURLE_OK && cancel != nullptr && cancel->Cancelled())
    return std::unexpected(Error{Failure::Cancelled, "cancelled"});
  if (too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(
        Error{Failure::TooLarge,
              "response body exceeds " + std::to_string(options_.max_body) + " bytes"});
  if (rc != CURLE_OK) {
    const std::string detail =
        text::Sanitize(handle_->error[0] ? handle_->error : handle_->api->easy_strerror(rc));
    if (rc == CURLE_COULDNT_CONNECT) return std::unexpected(Error{Failure::Connect, detail});
    if (rc == CURLE_OPERATION_TIMEDOUT) return std::unexpected(Error{Failure::Timeout, detail});
    return std::unexpected(Error{Failure::Other, detail});
  }
  handle_->api->easy_getinfo(handle_->curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string FormEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3 / 2);
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace kestu::http
