#pragma once

// Turns a listen address ("host:port", "[v6addr]:port", ":port") into a bound, listening TCP
// socket. ":port" listens on every interface, IPv4 and IPv6 through one dual-stack socket.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kestu::web {

struct HostPort {
  std::string host;  // empty: every interface
  std::string port;
};

std::expected<HostPort, std::string> SplitHostPort(std::string_view address);

// A listening socket (close-on-exec) and the port it is bound to.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};

std::expected<Listener, std::string> Listen(std::string_view address, int backlog);

// A socket that is already listening (handed over by the service manager), made close-on-exec.
Listener Adopt(int fd);

}  // namespace kestu::web
