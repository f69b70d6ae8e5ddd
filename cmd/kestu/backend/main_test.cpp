#include "cmd/kestu/backend/main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "docker/find.h"

namespace kestu::backend {
namespace {

// Without a reachable Docker Engine the start-up still completes, with an empty container set.
TEST(Init, RecordsHostAndUserWithOrWithoutDocker) {
  ::setenv("DOCKER_HOST", "unix:///nonexistent/docker.sock", 1);
  docker::Init();
  Init();
  ASSERT_NE(DockerPidInfo, nullptr);
  EXPECT_TRUE(DockerPidInfo->GetPidInfo().empty());
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(HostName, host);
  if (::getuid() == 0) {
    EXPECT_EQ(User, "root");
  } else {
    EXPECT_FALSE(User.empty());
  }
}

}  // namespace
}  // namespace kestu::backend
