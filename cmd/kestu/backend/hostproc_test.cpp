// The process facts of the device list come from the tree that HOST_PROC names. This program
// sets it before anything reads it, so it holds that one test alone.

#include <gtest/gtest.h>

#include <cstdlib>

#include "cmd/kestu/backend/main.h"
#include "tests/support/tempdir.h"

namespace kestu::backend {
namespace {

using namespace std::string_literals;

TEST(HostProc, FactsComeFromTheNamedTree) {
  testsupport::TempDir dir;
  dir.Write("stat", "cpu  1 0 0 1 0 0 0 0 0 0\nbtime 1000\n");
  dir.Write("meminfo", "MemTotal: 1024 kB\n");
  dir.Write("77/stat", "77 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 0 0 0 0 0 0\n");
  dir.Write("77/status", "Uid:\t0\t0\t0\t0\n");
  dir.Write("77/cmdline", "from-fixture\0--flag\0"s);
  ::setenv("HOST_PROC", dir.path().c_str(), 1);

  auto got = getProcessInfo({77});
  ASSERT_TRUE(got.contains(77));
  EXPECT_EQ(got[77].Cmd, "from-fixture --flag");
  EXPECT_EQ(got[77].User, "root");
}

}  // namespace
}  // namespace kestu::backend
