/*
 * Parses a textual address, binds a stream socket to it and reports the port the kernel actually
 * gave. The text is split and its port checked before any socket call, so later steps can convert
 * the port without checking again. An empty host takes the path that tries IPv6 first and then
 * IPv4; other hosts go through getaddrinfo. Errors travel as errno values up to Listen, which
 * turns them into messages quoting the address. The caller owns the returned descriptor.
 */
#include "lib/web/listen.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

namespace kestu::web {
namespace {

std::string Quote(std::string_view address) { return "\"" + std::string(address) + "\""; }

// from_chars stops at the first non-digit, so the end check is what rejects "80x"; for an unsigned
// it takes no sign either. "65536" fails the range test, while "0" passes and lets the kernel
// choose a port.
bool ValidPort(std::string_view port) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  return !port.empty() && ec == std::errc{} && end == port.data() + port.size() && value <= 65535;
}

// Asks the socket rather than the address text, since port 0 is replaced by a real one at bind
// time. Gives 0 if the query fails.
std::uint16_t BoundPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

std::string BindError(std::string_view address, int err) {
  if (err == EADDRINUSE) return "cannot listen on " + Quote(address) + ": address already in use";
  return "cannot listen on " + Quote(address) + ": " + std::strerror(err);
}

// Binds one socket of the given family and address; the error is an errno value.
std::expected<int, int> BindSocket(int family, const sockaddr* addr, socklen_t len, bool dual_stack,
                                   int backlog) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno);
  int on = 1;
  // Lets a restarted server bind while connections of its predecessor linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (family == AF_INET6) {
    // Set in both cases, because the default depends on the system's configuration.
    int v6only = dual_stack ? 0 : 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  }
  if (bind(fd, addr, len) != 0 || listen(fd, backlog) != 0) {
    // Saved first, as close may overwrite errno.
    int err = errno;
    close(fd);
    return std::unexpected(err);
  }
  return fd;
}

std::expected<int, int> BindEveryInterface(std::uint16_t port, int backlog) {
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_any;
  v6.sin6_port = htons(port);
  auto fd = BindSocket(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6, true, backlog);
  // Other errors, such as a port in use, are returned at once instead of being masked by an
  // IPv4-only listener.
  if (fd || (fd.error() != EAFNOSUPPORT && fd.error() != EADDRNOTAVAIL)) return fd;
  // A host without IPv6 still serves IPv4.
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_ANY);
  v4.sin_port = htons(port);
  return BindSocket(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4, false, backlog);
}

}  // namespace

std::expected<HostPort, std::string> SplitHostPort(std::string_view address) {
  // The last colon separates the port: "[::1]:9448" gives "[::1]" and "9448". A bare "::1" gives
  // host ":" and port "1", which the colon check below refuses.
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos)
    return std::unexpected("listen address " + Quote(address) + ": missing port");
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  if (host.starts_with('[')) {
    // The size test refuses "[]", whose stripped host would be empty and so mean every interface.
    if (!host.ends_with(']') || host.size() < 3)
      return std::unexpected("listen address " + Quote(address) + ": bad IPv6 address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::unexpected("listen address " + Quote(address) +
                           ": an IPv6 address needs brackets, as in [::1]:9448");
  }
  if (!ValidPort(port)) return std::unexpected("listen address " + Quote(address) + ": bad port");
  return HostPort{std::string(host), std::string(port)};
}

std::expected<Listener, std::string> Listen(std::string_view address, int backlog) {
  auto host_port = SplitHostPort(address);
  if (!host_port) return std::unexpected(host_port.error());

  std::expected<int, int> fd = std::unexpected(0);
  if (host_port->host.empty()) {
    // stoul cannot throw and the cast loses nothing, since SplitHostPort has passed the port
    // through ValidPort.
    fd = BindEveryInterface(static_cast<std::uint16_t>(std::stoul(host_port->port)), backlog);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(host_port->host.c_str(), host_port->port.c_str(), &hints, &found);
    if (rc != 0)
      return std::unexpected("cannot listen on " + Quote(address) + ": " + gai_strerror(rc));
    // Frees the list when the block ends, after BindSocket has read the address inside it. Only
    // the first result is bound.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, freeaddrinfo);
    fd = BindSocket(found->ai_family, found->ai_addr, found->ai_addrlen, false, backlog);
  }
  if (!fd) return std::unexpected(BindError(address, fd.error()));
  return Listener{*fd, BoundPort(*fd)};
}

Listener Adopt(int fd) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Listener{fd, BoundPort(fd)};
}

}  // namespace kestu::web
