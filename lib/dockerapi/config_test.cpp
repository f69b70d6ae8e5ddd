#include "lib/dockerapi/config.h"

#include <gtest/gtest.h>

namespace dockerapi {
namespace {

struct HostCase {
  Environment env;
  std::string socketPath, hostName;
  uint16_t port;
  bool tls;
  std::string certPath, basePath;
};

TEST(ConfigFromEnvironment, ReadsTheDaemonAddress) {
  const HostCase cases[] = {
      {{}, "/var/run/docker.sock", "", 0, false, "", ""},
      {{.dockerHost = "unix:///tmp/d.sock"}, "/tmp/d.sock", "", 0, false, "", ""},
      {{.dockerHost = "tcp://10.1.2.3:2375"}, "", "10.1.2.3", 2375, false, "", ""},
      {{.dockerHost = "tcp://box"}, "", "box", 2375, false, "", ""},
      {{.dockerHost = "tcp://box", .tlsVerify = "1", .home = "/h"},
       "",
       "box",
       2376,
       true,
       "/h/.docker",
       ""},
      {{.dockerHost = "tcp://:99/base/"}, "", "127.0.0.1", 99, false, "", "/base"},
      {{.dockerHost = "tcp://[::1]:7"}, "", "[::1]", 7, false, "", ""},
      // A certificate directory alone turns TLS on for a TCP daemon.
      {{.dockerHost = "tcp://box:1", .certPath = "/c"}, "", "box", 1, true, "/c", ""},
      // TLS settings do not apply to a local socket.
      {{.dockerHost = "unix:///s", .certPath = "/c", .tlsVerify = "1"}, "/s", "", 0, false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.dockerHost);
    auto cfg = ConfigFromEnvironment(c.env);
    ASSERT_TRUE(cfg) << cfg.error();
    EXPECT_EQ(cfg->socketPath, c.socketPath);
    EXPECT_EQ(cfg->hostName, c.hostName);
    EXPECT_EQ(cfg->port, c.port);
    EXPECT_EQ(cfg->tls, c.tls);
    EXPECT_EQ(cfg->certPath, c.certPath);
    EXPECT_EQ(cfg->basePath, c.basePath);
    EXPECT_FALSE(cfg->fixedVersion);
  }
}

TEST(ConfigFromEnvironment, RejectsBadSettings) {
  const std::pair<Environment, std::string> cases[] = {
      {{.dockerHost = "ssh://me@box"},
       "unsupported DOCKER_HOST \"ssh://me@box\": want unix:// or tcp://"},
      {{.dockerHost = "tcp://box:0"}, "invalid port in DOCKER_HOST \"box:0\""},
      {{.dockerHost = "tcp://box:70000"}, "invalid port in DOCKER_HOST \"box:70000\""},
      {{.dockerHost = "tcp://bo\x1b[x:1"}, "invalid address \"bo?[x:1\""},
      {{.dockerHost = "tcp://box:1/../x"}, "invalid path in DOCKER_HOST \"box:1/../x\""},
      {{.dockerHost = "tcp://[::1"}, "invalid address \"[::1\""},
      {{.apiVersion = "1.4x"}, "invalid DOCKER_API_VERSION \"1.4x\""},
      {{.apiVersion = "../1"}, "invalid DOCKER_API_VERSION \"../1\""},
  };
  for (const auto& [env, message] : cases) {
    auto cfg = ConfigFromEnvironment(env);
    ASSERT_FALSE(cfg) << env.dockerHost;
    EXPECT_EQ(cfg.error(), message);
  }
}

TEST(ConfigFromEnvironment, KeepsAFixedVersion) {
  auto cfg = ConfigFromEnvironment({.apiVersion = "1.30"});
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->fixedVersion, "1.30");
}

}  // namespace
}  // namespace dockerapi
