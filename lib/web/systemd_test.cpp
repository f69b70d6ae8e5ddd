/*
 * Runs PassedSockets on a table of variable values that must be refused before any descriptor is
 * probed, and checks the reason in each error text.
 */
#include "lib/web/systemd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestu::web {
namespace {

using ::testing::HasSubstr;

TEST(PassedSockets, NothingMeantForThisProcess) {
  // Named locals, because the table keeps their c_str() pointers.
  std::string self = std::to_string(getpid()), other = std::to_string(getpid() + 1);
  struct Case {
    const char* pid;
    const char* fds;
    const char* says;
  };
  const Case cases[] = {
      {nullptr, nullptr, "LISTEN_PID is not set"},
      {other.c_str(), "1", "LISTEN_PID names another process"},
      {"12ab", "1", "LISTEN_PID is not a number"},
      {self.c_str(), nullptr, "LISTEN_FDS is not set"},
      {self.c_str(), "0", "LISTEN_FDS is 0"},
      {self.c_str(), "-1", "LISTEN_FDS is not a number"},
  };
  for (const Case& c : cases) {
    auto got = PassedSockets(c.pid, c.fds, getpid());
    // Stops the test here, since error() must not be read from a result that holds a value.
    ASSERT_FALSE(got) << c.says;
    EXPECT_THAT(got.error(), HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace kestu::web
