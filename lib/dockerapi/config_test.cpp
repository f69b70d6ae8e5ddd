/*
 * Runs ConfigFromEnvironment on hand-built Environment values, so the results do not depend on the
 * variables of the test process. One table pairs accepted settings with the fields they yield,
 * another pairs refused settings with the exact error text, and the last test covers a fixed
 * version.
 */
#include "lib/dockerapi/config.h"

#include <gtest/gtest.h>

namespace kestu::dockerapi {
namespace {

// An input and the Config fields expected from it. The rows are filled by position, so a change of
// the member order has to be made in the table as well.
struct HostCase {
  Environment env;
  std::string socket_path, host_name;
  uint16_t port;
  bool tls;
  std::string cert_path, base_path;
};

TEST(ConfigFromEnvironment, ReadsTheDaemonAddress) {
  const HostCase cases[] = {
      {{}, "/var/run/docker.sock", "", 0, false, "", ""},
      {{.docker_host = "unix:///tmp/d.sock"}, "/tmp/d.sock", "", 0, false, "", ""},
      {{.docker_host = "tcp://10.1.2.3:2375"}, "", "10.1.2.3", 2375, false, "", ""},
      {{.docker_host = "tcp://box"}, "", "box", 2375, false, "", ""},
      {{.docker_host = "tcp://box", .tls_verify = "1", .home = "/h"},
       "",
       "box",
       2376,
       true,
       "/h/.docker",
       ""},
      {{.docker_host = "tcp://:99/base/"}, "", "127.0.0.1", 99, false, "", "/base"},
      {{.docker_host = "tcp://[::1]:7"}, "", "[::1]", 7, false, "", ""},
      // A certificate directory alone turns TLS on for a TCP daemon.
      {{.docker_host = "tcp://box:1", .cert_path = "/c"}, "", "box", 1, true, "/c", ""},
      // TLS settings do not apply to a local socket.
      {{.docker_host = "unix:///s", .cert_path = "/c", .tls_verify = "1"},
       "/s",
       "",
       0,
       false,
       "",
       ""},
  };
  for (const auto& c : cases) {
    // Names the row in failure output, as the expectations below read the same for each one.
    SCOPED_TRACE(c.env.docker_host);
    auto cfg = ConfigFromEnvironment(c.env);
    // Has to be an ASSERT: reading fields through cfg-> is undefined when it holds an error.
    ASSERT_TRUE(cfg) << cfg.error();
    EXPECT_EQ(cfg->socket_path, c.socket_path);
    EXPECT_EQ(cfg->host_name, c.host_name);
    EXPECT_EQ(cfg->port, c.port);
    EXPECT_EQ(cfg->tls, c.tls);
    EXPECT_EQ(cfg->cert_path, c.cert_path);
    EXPECT_EQ(cfg->base_path, c.base_path);
    EXPECT_FALSE(cfg->fixed_version);
  }
}

TEST(ConfigFromEnvironment, RejectsBadSettings) {
  // Ports 0 and 70000 lie on either side of the accepted 1 to 65535. The escape byte must come
  // back as "?". The last two rows leave the host at its valid default, so only the version can
  // make them fail.
  const std::pair<Environment, std::string> cases[] = {
      {{.docker_host = "ssh://me@box"},
       "unsupported DOCKER_HOST \"ssh://me@box\": want unix:// or tcp://"},
      {{.docker_host = "tcp://box:0"}, "invalid port in DOCKER_HOST \"box:0\""},
      {{.docker_host = "tcp://box:70000"}, "invalid port in DOCKER_HOST \"box:70000\""},
      {{.docker_host = "tcp://bo\x1b[x:1"}, "invalid address \"bo?[x:1\""},
      {{.docker_host = "tcp://box:1/../x"}, "invalid path in DOCKER_HOST \"box:1/../x\""},
      {{.docker_host = "tcp://[::1"}, "invalid address \"[::1\""},
      {{.api_version = "1.4x"}, "invalid DOCKER_API_VERSION \"1.4x\""},
      {{.api_version = "../1"}, "invalid DOCKER_API_VERSION \"../1\""},
  };
  for (const auto& [env, message] : cases) {
    auto cfg = ConfigFromEnvironment(env);
    ASSERT_FALSE(cfg) << env.docker_host;
    EXPECT_EQ(cfg.error(), message);
  }
}

TEST(ConfigFromEnvironment, KeepsAFixedVersion) {
  auto cfg = ConfigFromEnvironment({.api_version = "1.30"});
  ASSERT_TRUE(cfg);
  // An optional equals a plain text only when it holds a value, so this also checks that the
  // version was set.
  EXPECT_EQ(cfg->fixed_version, "1.30");
}

}  // namespace
}  // namespace kestu::dockerapi
