// kestu's workload column on a process in a container that a real containerd started: the
// row shows the container's short id, read from the process's groups with no daemon asked.

#include <gtest/gtest.h>

#include "tests/containerd/containerd.h"
#include "tests/e2e/harness.h"

namespace {

TEST(ContainerdKestu, TheWorkloadColumnShowsTheContainer) {
  containerdtest::Containerd containerd;
  if (!containerd.ready()) GTEST_SKIP() << "no containerd: " << containerd.why();
  const std::string id = containerdtest::RandomId();
  const int pid = containerd.Run(id, {"sleep", "3712"});
  ASSERT_GT(pid, 0) << "the container did not start";
  e2e::Tmux t;
  t.Start(e2e::KestuCommand({{"HYSMI_SIM_PIDS", std::to_string(pid)}}), 120, 60);
  ASSERT_TRUE(t.WaitForText("sleep 3712")) << t.Text();
  t.SendKeys({"c"});
  ASSERT_TRUE(t.WaitForText("Workload")) << t.Text();
  EXPECT_TRUE(t.WaitForText("ctr:" + id.substr(0, 12) + " ")) << t.Text();
  // Without the column the command has its room back, and no id shows.
  t.SendKeys({"c"});
  EXPECT_TRUE(t.WaitFor([](const std::string& s) { return s.find("ctr:") == std::string::npos; }))
      << t.Text();
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);

  // The same in the JSON snapshot.
  auto json = e2e::Run(
      {"sh", "-c",
       e2e::KestuCommand({{"HYSMI_SIM_PIDS", std::to_string(pid)}}) + " --json 2>/dev/null"});
  ASSERT_EQ(json.status, 0) << json.out;
  EXPECT_NE(json.out.find("\"container\": \"" + id.substr(0, 12) + "\""), std::string::npos)
      << json.out;
}

}  // namespace
