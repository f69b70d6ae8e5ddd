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

}  // namespace
}  // namespace dockerapi
