#include "cmd/kestu/backend/main.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "docker/find.h"
#include "tests/fake-docker/launch.h"

namespace kestu::backend {
namespace {

const std::string kFake = KESTU_BINARY_DIR "/tests/fake-dockerd";

const char* kState = R"({"containers": [
  {"Id": "aaa111aaa111", "Names": ["/train"],
   "top": {"Titles": ["PID", "CMD"], "Processes": [["4711", "python train.py"]]}}]})";

// Without a reachable Docker Engine the start-up still completes, with an empty container set.
TEST(Init, RecordsHostAndUserWithOrWithoutDocker) {
  ::setenv("DOCKER_HOST", "unix:///nonexistent/docker.sock", 1);
  docker::Init();
  Init();
  Stop();
  ASSERT_NE(DockerPidInfo, nullptr);
  EXPECT_TRUE(DockerPidInfo->GetPidInfo().empty());
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(HostName, host);
  // The account's name, or its number when the account database has none.
  const passwd* account = ::getpwuid(::getuid());
  EXPECT_EQ(User, account != nullptr ? std::string(account->pw_name) : std::to_string(::getuid()));
}

bool WaitForPid(int32_t pid, std::chrono::seconds within) {
  auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (DockerPidInfo->GetPidInfo().contains(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The start-up does not wait for the engine: it returns while the engine holds the query
// unanswered, and the set is filled once the engine answers.
TEST(Init, ReturnsBeforeTheEngineAnswers) {
  fakedocker::FakeDockerd daemon(kFake, kState);
  ASSERT_TRUE(daemon.ready());
  ::setenv("DOCKER_HOST", daemon.DockerHost().c_str(), 1);
  daemon.Pause();
  Init();
  EXPECT_TRUE(DockerPidInfo->GetPidInfo().empty());
  daemon.Resume();
  EXPECT_TRUE(WaitForPid(4711, std::chrono::seconds(20)));
  Stop();
}

// Stop ends a query that the engine never answers, and leaves the set empty.
TEST(Stop, CancelsAQueryTheEngineHolds) {
  fakedocker::FakeDockerd daemon(kFake, kState, {.mode = "hang"});
  ASSERT_TRUE(daemon.ready());
  ::setenv("DOCKER_HOST", daemon.DockerHost().c_str(), 1);
  Init();
  Stop();
  EXPECT_TRUE(DockerPidInfo->GetPidInfo().empty());
}

}  // namespace
}  // namespace kestu::backend
