#pragma once

// Raw socket clients for the server's tests: what a browser would never send, sent byte-exact.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestu::web::test {

class RawClient {
 public:
  explicit RawClient(std::uint16_t port, int family = AF_INET) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_INET6) {
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_addr = in6addr_loopback;
      addr.sin6_port = htons(port);
      connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    } else {
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(port);
      connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }

  // False once the server has closed or reset the connection.
  bool Send(std::string_view bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }

  // Everything the server sends until it closes the connection or `limit` passes.
  std::string ReadAll(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return ReadUntil([](const std::string&) { return false; }, limit);
  }

  // One response with a Content-Length body, leaving the connection open; what came until
  // `limit` when the response is not whole by then.
  std::string ReadResponse(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return ReadUntil(Whole, limit);
  }

  // Whether the server closed the connection (seen by the last read).
  bool Closed() const { return closed_; }

 private:
  // Reads until `done` holds for what came, the server closes, or `limit` passes.
  template <typename Done>
  std::string ReadUntil(Done done, std::chrono::milliseconds limit) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done(got) && WaitReadable(deadline)) {
      char buffer[4096];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  bool WaitReadable(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(left.count())) > 0;
  }

  static bool Whole(const std::string& got) {
    auto end = got.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    auto at = got.find("Content-Length: ");
    if (at == std::string::npos || at > end) return true;
    return got.size() >= end + 4 + std::stoul(got.substr(at + 16));
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

// The status code of the first response in a raw reply, 0 when there is none.
inline int StatusOf(std::string_view reply) {
  if (!reply.starts_with("HTTP/1.") || reply.size() < 12) return 0;
  return std::stoi(std::string(reply.substr(9, 3)));
}

}  // namespace kestu::web::test
