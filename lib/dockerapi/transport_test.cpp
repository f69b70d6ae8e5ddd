#include "lib/dockerapi/transport.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "lib/dockerapi/client.h"
#include "tests/support/tempdir.h"

namespace kestu::dockerapi {
namespace {

using ::testing::HasSubstr;

sockaddr_un UnixAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path));
  return addr;
}

// A unix socket listening at `path` with room for `backlog` waiting connections; -1 on failure.
int Listen(const std::string& path, int backlog) {
  const sockaddr_un addr = UnixAddress(path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A unix socket that listens and never accepts, with its accept queue filled by connections
// that stay open for the object's life.
class FullBacklog {
 public:
  FullBacklog() {
    if (dir_.path().empty()) return;
    listener_ = Listen(SocketPath(), 0);
    if (listener_ < 0) return;
    const sockaddr_un addr = UnixAddress(SocketPath());
    for (int i = 0; i < 64; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        full_ = errno == EAGAIN;
        close(fd);
        return;
      }
      waiting_.push_back(fd);
    }
  }
  ~FullBacklog() {
    for (int fd : waiting_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  bool Full() const { return full_; }
  std::string SocketPath() const { return dir_.path() + "/docker.sock"; }

 private:
  testsupport::TempDir dir_;
  int listener_ = -1;
  std::vector<int> waiting_;
  bool full_ = false;
};

TEST(Transport, ADaemonThatCannotAcceptFailsWithinTheConnectTimeOut) {
  FullBacklog daemon;
  ASSERT_TRUE(daemon.Full());
  auto config = ConfigFromEnvironment({.docker_host = "unix://" + daemon.SocketPath()});
  ASSERT_TRUE(config);
  auto client = Client::FromConfig(*config, {.connect_timeout = std::chrono::milliseconds(300)});
  auto start = std::chrono::steady_clock::now();
  auto ping = client->Ping();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(ping);
  EXPECT_THAT(ping.error(), HasSubstr("cannot connect to the Docker daemon"));
  EXPECT_THAT(ping.error(), HasSubstr("timed out"));
  // Without a bound the connect would wait for an accept that never comes.
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A unix socket that accepts and never answers: requests wait for their total time-out.
class SilentDaemon {
 public:
  SilentDaemon() {
    if (!dir_.path().empty()) listener_ = Listen(SocketPath(), 16);
  }
  ~SilentDaemon() {
    for (int fd : accepted_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  bool Ok() const { return listener_ >= 0; }
  std::string SocketPath() const { return dir_.path() + "/docker.sock"; }
  // Waits for the next connection and keeps it open, unanswered.
  void AcceptOne() { accepted_.push_back(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  testsupport::TempDir dir_;
  int listener_ = -1;
  std::vector<int> accepted_;
};

TEST(Transport, ACancelEndsTheRequestInProgressAndEveryLaterOne) {
  SilentDaemon daemon;
  ASSERT_TRUE(daemon.Ok());
  auto config = ConfigFromEnvironment({.docker_host = "unix://" + daemon.SocketPath()});
  ASSERT_TRUE(config);
  auto cancel = std::make_shared<Cancellation>();
  // Long enough that only the cancel can end the request within the test's run.
  auto client = Client::FromConfig(
      *config, {.total_timeout = std::chrono::milliseconds(600'000), .cancel = cancel});
  std::expected<std::string, std::string> ping;
  std::thread request([&] { ping = client->Ping(); });
  daemon.AcceptOne();  // the probe's connection, closed at once
  daemon.AcceptOne();  // the request's, which the daemon leaves unanswered
  cancel->Cancel();
  request.join();
  ASSERT_FALSE(ping);
  EXPECT_THAT(ping.error(), HasSubstr("cancelled"));
  auto later = client->Ping();
  ASSERT_FALSE(later);
  EXPECT_THAT(later.error(), HasSubstr("cancelled"));
}

}  // namespace
}  // namespace kestu::dockerapi
