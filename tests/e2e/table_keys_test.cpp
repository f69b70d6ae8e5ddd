// The process table's keys on a host of 8 simulated devices and 200 processes of the test's
// own: sorting by device memory, a user picked from the list, and the kill box on a stand-in
// workload that ignores TERM (TERM, then KILL), which nothing reaches without the confirmation.

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unistd.h>

#include <memory>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 60;
constexpr int kProcesses = 200;
constexpr int kOthersUsers = 8;  // run as nobody, where the test may start them so

// 200 sleeping processes and one stand-in workload, listed by the simulated tool in that order.
class Host {
 public:
  Host() {
    const bool root = geteuid() == 0;
    for (int i = 0; i < kProcesses - 1; ++i) {
      const std::string name = std::to_string(5000 + i);
      if (root && i < kOthersUsers) {
        add({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sleep", name});
      } else {
        add({"sleep", name});
      }
    }
    // Ignored signals stay ignored across exec: the workload outlives TERM.
    add({"sh", "-c", "trap '' TERM; exec sleep 4999"});
    standIn_ = children_.back()->pid();
  }
  std::map<std::string, std::string> Env() const {
    return {{"HYSMI_SIM_DEVICES", "8"}, {"HYSMI_SIM_STATIC", "1"}, {"HYSMI_SIM_PIDS", pids_}};
  }
  int standIn() const { return standIn_; }
  bool othersUsers() const { return geteuid() == 0; }

 private:
  void add(const std::vector<std::string>& argv) {
    children_.push_back(std::make_unique<Child>(argv));
    pids_ += (pids_.empty() ? "" : ",") + std::to_string(children_.back()->pid());
  }
  std::vector<std::unique_ptr<Child>> children_;
  std::string pids_;
  int standIn_ = -1;
};

// The process rows on screen: the lines of the table's body whose PID cell holds a number.
std::vector<std::string> Rows(const std::vector<std::string>& screen) {
  static const re2::RE2 row(R"(^│ +\d+ +\d+ )");
  std::vector<std::string> rows;
  for (const auto& l : screen)
    if (re2::RE2::PartialMatch(l, row)) rows.push_back(l);
  return rows;
}

// Device memory of a row in MiB, read from its DCU-MEM cell ("16.0GiB").
double MemoryMiB(const std::string& row) {
  static const re2::RE2 cell(R"( (\d+\.\d)(MiB|GiB) )");
  std::string amount, unit;
  if (!re2::RE2::PartialMatch(row, cell, &amount, &unit)) return -1;
  return std::stod(amount) * (unit == "GiB" ? 1024 : 1);
}

class TableKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.Start(KestuCommand(host_.Env()), kWidth, kHeight);
    ASSERT_TRUE(t_.WaitFor([&](const std::string&) { return Rows(t_.Screen()).size() > 10; }))
        << t_.Text();
    ASSERT_TRUE(t_.WaitForText("of " + std::to_string(kProcesses + kProcesses / 3))) << t_.Text();
  }
  void TearDown() override {
    t_.SendKeys({"C-c"});
    EXPECT_TRUE(t_.WaitForExit());
  }
  Host host_;
  Tmux t_;
};

TEST_F(TableKeys, SortByDeviceMemory) {
  t_.SendKeys({"M"});
  ASSERT_TRUE(t_.WaitForText("sorted by DCU-MEM, largest first")) << t_.Text();
  const auto rows = Rows(t_.Screen());
  ASSERT_GT(rows.size(), 10u);
  EXPECT_EQ(MemoryMiB(rows.front()), 16 * 1024) << rows.front();
  for (size_t i = 1; i < rows.size(); ++i)
    EXPECT_LE(MemoryMiB(rows[i]), MemoryMiB(rows[i - 1])) << rows[i - 1] << "\n" << rows[i];
  t_.SendKeys({"I"});
  ASSERT_TRUE(t_.WaitForText("sorted by DCU-MEM, smallest first")) << t_.Text();
  EXPECT_EQ(MemoryMiB(Rows(t_.Screen()).front()), 1024) << t_.Text();
}

TEST_F(TableKeys, FilterByAUser) {
  if (!host_.othersUsers()) GTEST_SKIP() << "processes of another user need root to start";
  // The list: all users, nobody, root.
  t_.SendKeys({"u"});
  ASSERT_TRUE(t_.WaitForText("Show the processes of which user?")) << t_.Text();
  t_.SendKeys({"Down", "Enter"});
  // Processes 2 and 5 are on two devices each: 8 processes, 10 rows.
  ASSERT_TRUE(t_.WaitForText("user nobody 10 of ")) << t_.Text();
  const auto rows = Rows(t_.Screen());
  EXPECT_GE(rows.size(), 5u) << t_.Text();
  for (const auto& r : rows) EXPECT_NE(r.find(" nobody "), std::string::npos) << r;
  // And a typed filter over the commands narrows it further.
  t_.SendKeys({"/", "5", "0", "0", "1", "Enter"});
  ASSERT_TRUE(t_.WaitForText("filter \"5001\" user nobody 1 of ")) << t_.Text();
  // Esc clears both.
  t_.SendKeys({"Escape"});
  ASSERT_TRUE(t_.WaitFor([](const std::string& s) {
    return s.find("user nobody") == std::string::npos;
  })) << t_.Text();
  EXPECT_GT(Rows(t_.Screen()).size(), 10u);
}

TEST_F(TableKeys, KillTheStandInWithTermThenKill) {
  const std::string pid = std::to_string(host_.standIn());
  t_.SendKeys({"/", "4", "9", "9", "9", "Enter", "Down", "k"});
  ASSERT_TRUE(t_.WaitForText("kill " + pid)) << t_.Text();
  ASSERT_TRUE(t_.WaitForText("sleep 4999")) << t_.Text();
  t_.SendKeys({"Enter"});
  ASSERT_TRUE(t_.WaitForText("Send TERM to pid " + pid + "?")) << t_.Text();
  t_.SendKeys({"y"});
  ASSERT_TRUE(t_.WaitForText("pid " + pid + ": sent TERM")) << t_.Text();
  EXPECT_TRUE(ProcessAlive(host_.standIn())) << "the stand-in ignores TERM";
  t_.SendKeys({"Space", "k", "Down", "Enter"});
  ASSERT_TRUE(t_.WaitForText("Send KILL to pid " + pid + "?")) << t_.Text();
  t_.SendKeys({"y"});
  ASSERT_TRUE(t_.WaitForText("pid " + pid + ": sent KILL")) << t_.Text();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ProcessAlive(host_.standIn()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(ProcessAlive(host_.standIn()));
}

TEST_F(TableKeys, NoKillWithoutTheConfirmation) {
  const std::string pid = std::to_string(host_.standIn());
  t_.SendKeys({"/", "4", "9", "9", "9", "Enter", "Down"});
  for (const std::vector<std::string>& refusal :
       {std::vector<std::string>{"Escape"}, {"Down", "Enter", "n"}, {"Enter", "Enter"}}) {
    SCOPED_TRACE(testing::PrintToString(refusal));
    t_.SendKeys({"k"});
    ASSERT_TRUE(t_.WaitForText("kill " + pid)) << t_.Text();
    t_.SendKeys(refusal);
    ASSERT_TRUE(t_.WaitFor([&](const std::string& s) {
      return s.find("kill " + pid) == std::string::npos;
    })) << t_.Text();
  }
  EXPECT_EQ(t_.Text().find("sent"), std::string::npos);
  EXPECT_TRUE(ProcessAlive(host_.standIn()));
}

// d and a number open a device's page, Enter the page of the highlighted process's device or,
// after Tab, of the device highlighted in the device table; Esc returns to the table.
TEST_F(TableKeys, DevicePages) {
  t_.SendKeys({"d", "5"});
  ASSERT_TRUE(t_.WaitForText("DCU 5 · ")) << t_.Text();
  EXPECT_TRUE(t_.WaitForText("Sensors     edge 50.0C")) << t_.Text();
  EXPECT_TRUE(t_.WaitForText(" Processes: ")) << t_.Text();
  t_.SendKeys({"Escape"});
  ASSERT_TRUE(t_.WaitFor([](const std::string& s) {
    return s.find("DCU 5 · ") == std::string::npos;
  })) << t_.Text();
  t_.SendKeys({"/", "5", "0", "0", "3", "Enter", "Down", "Enter"});
  ASSERT_TRUE(t_.WaitForText("DCU 3 · ")) << t_.Text();
  EXPECT_TRUE(t_.WaitForText("sleep 5003")) << t_.Text();
  // Tab puts the arrows on the device table: Enter opens the device highlighted there.
  t_.SendKeys({"Escape"});
  ASSERT_TRUE(t_.WaitFor([](const std::string& s) {
    return s.find("DCU 3 · ") == std::string::npos;
  })) << t_.Text();
  t_.SendKeys({"Tab", "Down", "Down", "Enter"});
  ASSERT_TRUE(t_.WaitForText("DCU 2 · ")) << t_.Text();
}

}  // namespace
}  // namespace e2e
