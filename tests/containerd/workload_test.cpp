// A process in a container that a real containerd started with its own client: with no daemon
// asked, its control groups name the container, by the short form of its id.

#include "sources/workload.h"

#include <gtest/gtest.h>

#include "lib/procfs/reader.h"
#include "tests/containerd/containerd.h"

namespace procfs = kestu::procfs;

namespace {

TEST(ContainerdWorkload, AContainersProcessIsNamedByItsShortId) {
  containerdtest::Containerd containerd;
  if (!containerd.ready()) GTEST_SKIP() << "no containerd: " << containerd.why();
  const std::string id = containerdtest::RandomId();
  const int pid = containerd.Run(id, {"sleep", "3711"});
  ASSERT_GT(pid, 0) << "the container did not start";
  auto process = procfs::Reader("/proc").Open(pid);
  ASSERT_TRUE(process) << process.error();
  EXPECT_EQ(kestu::sources::ReadWorkload(*process),
            (kestu::sources::Workload{id.substr(0, 12), "", ""}));
}

}  // namespace
