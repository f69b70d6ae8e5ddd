#pragma once

// An HTTP server for a small set of routes, plain or over TLS, with optional basic auth. Each
// connection is served on a thread of its own, so a handler may block (a collection that takes
// seconds) without holding up other clients. The server answers malformed, oversize, slow and
// unauthenticated requests itself; the handler sees only complete, authorised ones.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestu::web {

struct Request {
  std::string method;                          // "GET", "HEAD", ...
  std::string path;                            // the URL path, without the query
  std::map<std::string, std::string> headers;  // header names lower-cased
  // The query's arguments, decoded, in the order sent; an argument without "=" has an empty
  // value.
  std::vector<std::pair<std::string, std::string>> query;
};

struct Response {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;                                          // not sent for HEAD
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
  // No length is announced: for an answer to HEAD that does not know how long the body of a GET
  // would be (a Content-Length of 0 would say it is empty).
  bool length_unknown = false;
};

// Called on the server's threads, several at once; must not throw (the server answers 500 if it
// does).
using Handler = std::function<Response(const Request&)>;

struct TLSConfig {
  std::string cert_file, key_file;
  std::string cert, key;  // the PEM texts themselves, instead of the files
  // The client certificate must name one of these (DNS name, IP address, e-mail or URI) in
  // its subject alternative names; empty: any name.
  std::vector<std::string> client_allowed_sans;
  std::string client_auth_type;  // "" / "NoClientCert", "RequireAndVerifyClientCert", ...
  std::string client_ca_file;
  std::string min_version;                     // "TLS10" ... "TLS13"; empty: TLS12
  std::string max_version;                     // empty: TLS13
  std::vector<std::string> cipher_suites;      // registered names; empty: GnuTLS's own choice
  std::vector<std::string> curve_preferences;  // "CurveP256", "X25519", ...; empty: GnuTLS's
  bool prefer_server_cipher_suites = true;
};

struct WebConfig {
  std::optional<TLSConfig> tls;
  std::map<std::string, std::string> basic_auth_users;       // user -> bcrypt hash
  std::vector<std::pair<std::string, std::string>> headers;  // added to every response
};

// The YAML layout Prometheus exporters share (tls_server_config, http_server_config,
// basic_auth_users). An error names the file and the field.
std::expected<WebConfig, std::string> LoadWebConfig(const std::string& path);

struct ServerOptions {
  // Each "host:port", "[v6addr]:port", ":port" = every interface (IPv4 and IPv6)
  std::vector<std::string> listen_addresses = {":9448"};
  // Listening sockets handed over by the service manager; served besides the addresses.
  std::vector<int> inherited_sockets;
  WebConfig config;                       // TLS and basic auth; empty = plain HTTP, no auth
  std::chrono::seconds read_timeout{10};  // a client idle this long is dropped
  std::size_t max_header_bytes = 8192;    // request line + headers beyond this: 431 (or 400)
  // At this many open connections, a new one displaces the one waiting longest for a request;
  // with every connection in the middle of a request, the new one is closed.
  unsigned max_connections = 512;
};

class Server {
 public:
  // Binds and starts serving; an address in use gives an error text that says so.
  static std::expected<std::unique_ptr<Server>, std::string> Start(ServerOptions options,
                                                                   Handler handler);
  std::uint16_t Port() const;  // the first bound port (tests listen on port 0)
  std::vector<std::uint16_t> Ports() const;
  ~Server();  // stops serving and joins every thread

  // Takes a new config for the connections to come, leaving the open ones and the listeners
  // as they are. A config the server cannot take (a bad certificate, a switch between HTTP and
  // HTTPS) leaves the old one in force and says why.
  std::expected<void, std::string> Reload(const WebConfig& config);

  // What an operator should hear of the config in force at `now`: a server certificate that
  // has expired or is not valid yet. Empty otherwise.
  std::vector<std::string> Warnings(std::chrono::system_clock::time_point now) const;
  // When what Warnings says next changes after `now`, if it ever does.
  std::optional<std::chrono::system_clock::time_point> NextWarningChange(
      std::chrono::system_clock::time_point now) const;

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  struct State;

 private:
  explicit Server(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kestu::web
