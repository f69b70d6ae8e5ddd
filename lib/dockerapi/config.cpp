/*
 * Turns the environment's settings into a Config or an error text. ReadEnvironment only collects
 * raw values, and ConfigFromEnvironment works on that struct alone, so it can be run without the
 * process's variables. It checks the fixed version, then hands what follows the scheme to
 * ParseUnix or ParseTcp, which fill in the same Config. The TLS flag has to be set before ParseTcp
 * runs, because the default port depends on it.
 */
#include "lib/dockerapi/config.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "lib/dockerapi/version.h"
#include "lib/text/sanitize.h"

namespace kestu::dockerapi {
namespace {

// getenv returns null for an unset variable, from which no std::string may be built; unset and
// empty thus look the same to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIPv6Char(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.';
}

// Only plain path characters, so the prefix can be put into a URL as it is.
bool IsCleanBasePath(std::string_view p) {
  // Dots and slashes are allowed characters, so ".." needs a check of its own: "/../x" would pass
  // the first test.
  return std::ranges::all_of(p, [](char c) { return IsHostNameChar(c) || c == '/' || c == '~'; }) &&
         p.find("..") == std::string_view::npos;
}

std::string Quoted(std::string_view s) {
  std::string out(1, '"');
  out += text::Sanitize(s);
  out += '"';
  return out;
}

std::expected<void, std::string> ParseUnix(std::string_view rest, Config& cfg) {
  cfg.socket_path = rest.empty() ? std::string(kDefaultHost.substr(7)) : std::string(rest);
  if (cfg.socket_path.find('\0') != std::string::npos)
    return std::unexpected("invalid unix socket path");
  return {};
}

std::expected<void, std::string> ParseTcp(std::string_view rest, Config& cfg) {
  // Without a slash find gives npos and substr takes everything, so equal sizes below mean that
  // there is no path.
  std::string_view address = rest.substr(0, rest.find('/'));
  if (address.size() < rest.size()) {
    std::string_view base = rest.substr(address.size());
    while (base.ends_with('/')) base.remove_suffix(1);
    if (!IsCleanBasePath(base))
      return std::unexpected("invalid path in DOCKER_HOST " + Quoted(rest));
    cfg.base_path = std::string(base);
  }
  std::string_view name = address;
  std::string_view port;
  if (address.starts_with('[')) {
    size_t close = address.find(']');
    if (close == std::string_view::npos)
      return std::unexpected("invalid address " + Quoted(address));
    // The brackets stay in the name, since a URL needs them around an IPv6 address: "[::1]:7"
    // gives "[::1]" and "7".
    name = address.substr(0, close + 1);
    std::string_view after = address.substr(close + 1);
    if (!after.empty() && after[0] != ':')
      return std::unexpected("invalid address " + Quoted(address));
    if (!after.empty()) port = after.substr(1);
    // Both brackets are present here, so size() - 2 cannot wrap; the length check refuses "[]".
    if (!std::ranges::all_of(name.substr(1, name.size() - 2), IsIPv6Char) || name.size() < 3)
      return std::unexpected("invalid address " + Quoted(address));
  } else {
    // Splitting at the last colon leaves a colon in the name of an unbracketed IPv6 address, which
    // the character check then refuses.
    size_t colon = address.rfind(':');
    if (colon != std::string_view::npos) {
      name = address.substr(0, colon);
      port = address.substr(colon + 1);
    }
    if (!std::ranges::all_of(name, IsHostNameChar))
      return std::unexpected("invalid address " + Quoted(address));
  }
  cfg.host_name = name.empty() ? "127.0.0.1" : std::string(name);
  if (port.empty()) {
    cfg.port = cfg.tls ? 2376 : 2375;
    return {};
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first non-digit, so the end check is what refuses "80x". The upper
  // bound keeps the cast to uint16_t lossless.
  if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
    return std::unexpected("invalid port in DOCKER_HOST " + Quoted(rest));
  cfg.port = static_cast<uint16_t>(value);
  return {};
}

}  // namespace

Environment ReadEnvironment() {
  return Environment{Env("DOCKER_HOST"), Env("DOCKER_API_VERSION"), Env("DOCKER_CERT_PATH"),
                     Env("DOCKER_TLS_VERIFY"), Env("HOME")};
}

std::expected<Config, std::string> ConfigFromEnvironment(const Environment& env) {
  Config cfg;
  cfg.host = env.docker_host.empty() ? std::string(kDefaultHost) : env.docker_host;
  if (!env.api_version.empty()) {
    if (!IsValidVersion(env.api_version))
      return std::unexpected("invalid DOCKER_API_VERSION " + Quoted(env.api_version));
    cfg.fixed_version = env.api_version;
  }
  // A view into cfg.host, which must not be reassigned while the parsers run.
  std::string_view host = cfg.host;
  if (host.starts_with("unix://")) {
    if (auto ok = ParseUnix(host.substr(7), cfg); !ok) return std::unexpected(ok.error());
    return cfg;
  }
  if (!host.starts_with("tcp://"))
    return std::unexpected("unsupported DOCKER_HOST " + Quoted(host) + ": want unix:// or tcp://");
  // TLS only makes sense towards a TCP daemon; a local socket is reached in the clear.
  cfg.tls = !env.tls_verify.empty() || !env.cert_path.empty();
  cfg.cert_path = env.cert_path;
  // The home directory is used only when tls_verify asked for TLS; any non-empty value counts,
  // even "0". An explicit certificate directory wins.
  if (cfg.cert_path.empty() && !env.tls_verify.empty() && !env.home.empty())
    cfg.cert_path = env.home + "/.docker";
  if (auto ok = ParseTcp(host.substr(6), cfg); !ok) return std::unexpected(ok.error());
  return cfg;
}

}  // namespace kestu::dockerapi
