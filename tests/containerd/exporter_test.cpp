// kestu-exporter on a host where a real containerd runs a container that no Docker Engine
// knows: the device process carries the container's short id from its control groups.

#include "tests/support/exporter.h"

#include <gtest/gtest.h>

#include "tests/containerd/containerd.h"

namespace {

using namespace std::chrono_literals;

TEST(ContainerdExporter, AContainersProcessCarriesItsShortId) {
  containerdtest::Containerd containerd;
  if (!containerd.ready()) GTEST_SKIP() << "no containerd: " << containerd.why();
  const std::string id = containerdtest::RandomId();
  const int pid = containerd.Run(id, {"sleep", "3712"});
  ASSERT_GT(pid, 0) << "the container did not start";
  testsupport::Exporter exporter({{"HYSMI_SIM_PIDS", std::to_string(pid)}},
                                 {"--collect.processes"});
  EXPECT_TRUE(testsupport::WaitForSeries(
      exporter, "kestu_dcu_process_info",
      {{"pid", std::to_string(pid)}, {"container", id.substr(0, 12)}, {"pod_uid", ""}}, 10s));
}

}  // namespace
