#include "lib/dockerapi/transport.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "lib/dockerapi/client.h"
#include "tests/support/tempdir.h"

namespace dockerapi {
namespace {

using ::testing::HasSubstr;

// A unix socket that listens and never accepts, with its accept queue filled by connections
// that stay open for the object's life.
class FullBacklog {
 public:
  FullBacklog() {
    if (dir_.path().empty()) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = SocketPath();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 0) != 0)
      return;
    for (int i = 0; i < 64; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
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
    if (dir_.path().empty()) return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = SocketPath();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
          listen(listener_, 16) == 0;
  }
  ~SilentDaemon() {
    for (int fd : accepted_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  bool Ok() const { return ok_; }
  std::string SocketPath() const { return dir_.path() + "/docker.sock"; }
  // Waits for the next connection and keeps it open, unanswered.
  void AcceptOne() { accepted_.push_back(accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  testsupport::TempDir dir_;
  int listener_ = -1;
  bool ok_ = false;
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
}  // namespace dockerapi
