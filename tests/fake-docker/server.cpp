/*
 * Serves one accepted connection, plain or TLS, on the thread that calls it. `ServeConnection`
 * reads request heads in a loop, logs each request line, gets the answer from `Route` and writes
 * it, until the peer leaves or an error occurs. Hang and Close modes are acted out here, since
 * they concern the connection and not the reply. Threads share `ServerState`, where only the log
 * is written to, under its lock.
 */
#include "tests/fake-docker/server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace fakedocker {
namespace {

constexpr size_t kMaxHead = 64 * 1024;

// Owns both handles. The destructor sends the TLS shutdown while the descriptor is still open, and
// closes the descriptor itself because `SSL_set_fd` leaves that to the caller.
class Conn {
 public:
  Conn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Conn() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(fd_);
  }
  long Read(char* buf, size_t n) {
    return ssl_ ? SSL_read(ssl_, buf, static_cast<int>(n)) : read(fd_, buf, n);
  }
  // One call may send only part of the data, so the rest is retried until nothing is left.
  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      long n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                    : write(fd_, data.data(), data.size());
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
};

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Error";
  }
}

std::string Serialize(const Reply& r) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + Reason(r.status) + "\r\n";
  out += "Content-Type: application/json\r\n";
  if (r.apiVersion) out += "Api-Version: " + *r.apiVersion + "\r\n";
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
  return out + r.body;
}

// Reads up to and including the blank line after the headers; false when the peer is gone.
bool ReadHead(Conn& c, std::string& pending, std::string& head) {
  char buf[4096];
  while (true) {
    // Looked for before reading, because `pending` may already hold the next request, and a read
    // would then block for nothing.
    if (size_t end = pending.find("\r\n\r\n"); end != std::string::npos) {
      head = pending.substr(0, end);
      pending.erase(0, end + 4);
      return true;
    }
    if (pending.size() > kMaxHead) return false;
    long n = c.Read(buf, sizeof buf);
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
  }
}

void Log(ServerState& server, std::string_view line) {
  if (!server.log) return;
  std::lock_guard lock(server.logLock);
  std::fprintf(server.log, "%.*s\n", static_cast<int>(line.size()), line.data());
  // Flushed before the reply goes out, so a client that has its answer finds its request in the
  // log.
  std::fflush(server.log);
}

void WaitForPeerToLeave(int fd) {
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

void ServeConnection(ServerState& server, int fd, SSL_CTX* tls) {
  // Comes before the handshake and the log: a TLS client gets stuck connecting, and no request is
  // recorded.
  if (server.mode == Mode::Hang) {
    WaitForPeerToLeave(fd);
    close(fd);
    return;
  }
  SSL* ssl = nullptr;
  if (tls) {
    ssl = SSL_new(tls);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) <= 0) {
      // No `Conn` exists yet, so both handles are released by hand.
      SSL_free(ssl);
      close(fd);
      return;
    }
  }
  Conn conn(fd, ssl);
  std::string pending, head;
  while (ReadHead(conn, pending, head)) {
    std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
    Log(server, line);
    if (server.mode == Mode::Close) return;
    size_t sp1 = line.find(' ');
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return;
    // In "GET /v1.43/_ping HTTP/1.1" the spaces are at 3 and 16, so the target is the 12
    // characters from 4.
    Reply reply = Route(server.state, server.mode, line.substr(sp1 + 1, sp2 - sp1 - 1));
    if (!conn.WriteAll(Serialize(reply))) return;
  }
}

}  // namespace fakedocker
