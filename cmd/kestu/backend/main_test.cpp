#include "cmd/kestu/backend/main.h"

#include <gtest/gtest.h>
#include <pwd.h>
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
  // The account's name, or its number when the account database has none.
  const passwd* account = ::getpwuid(::getuid());
  EXPECT_EQ(User, account != nullptr ? std::string(account->pw_name) : std::to_string(::getuid()));
}

}  // namespace
}  // namespace kestu::backend
