/*
 * Checks the reader and its process handles against a small tree with known numbers, then against
 * the live /proc. Each fixture test gets its own tree from SetUp and opens it with fixed host
 * constants, so expected values can be worked out by hand. Tests that need a missing or changed
 * file edit the tree before or between calls. The live test can only check ranges and the facts
 * that the test process knows about itself.
 */
#include "lib/procfs/reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/tempdir.h"

namespace kestu::procfs {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// A small proc tree in a temporary folder, removed with the fixture.
class FixtureTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path();
    Write("loadavg", "0.50 0.25 0.125 2/300 999\n");
    // 800 idle ticks at 100 a second are the 8.0 seconds that HostFigures expects.
    Write("stat", "cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 100 0 50 800 50 0 0 0 0 0\nbtime 1000\n");
    // Used memory is 1000 - 400 - 50 - 50 = 500 kB.
    Write("meminfo", "MemTotal: 1000 kB\nMemFree: 400 kB\nBuffers: 50 kB\nCached: 50 kB\n");
    // utime 300 and stime 100 ticks, started 1000 ticks after boot, 25 pages resident.
    WriteProcess(7, "python", "python\0train.py\0\0--x\0"s, 0);
    // The name itself holds ") (", so a parser that stopped at the first closing parenthesis would
    // misplace every later field.
    WriteProcess(8, "tmux: server) (x", "tmux\0"s, 1000);
    Write("42/status", "Uid:\t0\t0\t0\t0\n");  // a process whose stat is gone
    // Entries that are not numbers, which Pids must leave out.
    fs::create_directories(root_ + "/self");
    fs::create_directories(root_ + "/sys");
  }
  void Write(const std::string& rel, const std::string& content) { dir_.Write(rel, content); }
  // `cmdline` is a std::string because it holds NUL separators, at which a plain C string would
  // end. VmRSS is 1 kB while "stat" says 25 pages, so a test can tell which file a memory figure
  // came from.
  void WriteProcess(int pid, const std::string& comm, const std::string& cmdline, int uid) {
    std::string dir = std::to_string(pid);
    Write(dir + "/stat",
          dir + " (" + comm + ") S 1 1 1 0 -1 0 0 0 0 0 300 100 0 0 20 0 1 0 1000 0 25 0 0 0\n");
    Write(dir + "/status",
          "Name:\tx\nUid:\t" + std::to_string(uid) + "\t0\t0\t0\nVmRSS:\t  1 kB\n");
    Write(dir + "/cmdline", cmdline);
  }
  // Fixed at 100 ticks and 4096-byte pages so that results do not depend on the host.
  Reader OpenReader() const { return procfs::Reader(root_, Config{100, 4096}); }

  testsupport::TempDir dir_;
  std::string root_;
};

TEST_F(FixtureTree, HostFigures) {
  auto r = OpenReader();
  auto load = r.LoadAvg();
  ASSERT_TRUE(load) << load.error();
  EXPECT_EQ(*load, (LoadAverages{0.5, 0.25, 0.125}));
  auto cpu = r.TotalCPUTimes();
  ASSERT_TRUE(cpu) << cpu.error();
  EXPECT_EQ(cpu->idle, 8.0);
  auto mem = r.Memory();
  ASSERT_TRUE(mem) << mem.error();
  EXPECT_EQ(*mem, (MemInfo{1024000, 500 * 1024}));
  EXPECT_EQ(r.BootTime().value_or(0), 1000);
  auto pids = r.Pids();
  ASSERT_TRUE(pids) << pids.error();
  // Numeric order: sorted as text, 42 would come before 7.
  EXPECT_EQ(*pids, (std::vector<int32_t>{7, 8, 42}));
}

// The fallback reports the load of the machine running the test, so only its sign can be checked.
TEST_F(FixtureTree, LoadFallsBackToKernelWhenFileIsMissing) {
  fs::remove(root_ + "/loadavg");
  auto load = OpenReader().LoadAvg();
  ASSERT_TRUE(load) << load.error();
  EXPECT_GE(load->load1, 0);
}

TEST_F(FixtureTree, ProcessFacts) {
  auto p = OpenReader().Open(7);
  ASSERT_TRUE(p) << p.error();
  // The fallback passed to value_or differs from the expected value, so an error cannot pass for a
  // correct answer.
  EXPECT_EQ(p->Uid().value_or(99), 0u);
  EXPECT_DOUBLE_EQ(p->CreateTime().value_or(0), 1010.0);
  auto t = p->Times();
  ASSERT_TRUE(t) << t.error();
  EXPECT_DOUBLE_EQ(t->user, 3.0);
  EXPECT_DOUBLE_EQ(t->system, 1.0);
  // 4 s of CPU over 20 s of life.
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1030));
  EXPECT_DOUBLE_EQ(p->CPUPercent(now).value_or(0), 20.0);
  // 25 pages are 102400 bytes, 10 % of the 1024000 in meminfo.
  EXPECT_FLOAT_EQ(p->MemoryPercent().value_or(0), 25.0f * 4096 / 1024000 * 100);
  EXPECT_EQ(p->ResidentBytes().value_or(0), 25u * 4096);
  // The empty argument between "train.py" and "--x" is dropped, so only one space separates them.
  EXPECT_EQ(p->Cmdline().value_or(""), "python train.py --x");
  EXPECT_EQ(p->CmdlineArgs().value_or(std::vector<std::string>{}).front(), "python");
}

TEST_F(FixtureTree, CommandNameWithParenthesisAndSpace) {
  auto p = OpenReader().Open(8);
  ASSERT_TRUE(p) << p.error();
  // The start time comes after the name in "stat", so 1010 shows that the fields were counted from
  // the right parenthesis.
  EXPECT_DOUBLE_EQ(p->CreateTime().value_or(0), 1010.0);
  EXPECT_EQ(p->Cmdline().value_or(""), "tmux");
}

TEST_F(FixtureTree, FactsOfAHandleComeFromOneReading) {
  auto p = OpenReader().Open(7);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Times());
  ASSERT_TRUE(p->Cmdline());
  // With the directory gone, the old handle must answer from what it has kept, while a new Open
  // must fail.
  fs::remove_all(root_ + "/7");
  EXPECT_TRUE(p->Times());
  EXPECT_TRUE(p->Cmdline());
  EXPECT_FALSE(OpenReader().Open(7));
}

TEST_F(FixtureTree, FailuresAreErrors) {
  auto r = OpenReader();
  EXPECT_FALSE(r.Open(9));
  // Open needs only the directory, so 42 opens; facts from its missing files then fail, while Uid
  // still works from "status".
  auto gone = r.Open(42);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->Times());
  EXPECT_FALSE(gone->CPUPercent());
  EXPECT_FALSE(gone->Cmdline());
  EXPECT_EQ(gone->Uid().value_or(99), 0u);

  // The tree changes under an existing reader: the pid it refused above can now be opened, because
  // Open looks afresh each time.
  Write("9/stat", "9 (x) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 0 0 0 0 0 0\n");
  Write("9/status", "Uid:\t4000123\t0\t0\t0\n");
  auto unknown = r.Open(9);
  ASSERT_TRUE(unknown);
  // A zero total is refused before any division.
  EXPECT_FALSE(unknown->MemoryPercent(0));
}

TEST(LiveProc, OwnProcess) {
  Reader r("/proc");
  auto self = r.Open(static_cast<int32_t>(::getpid()));
  ASSERT_TRUE(self) << self.error();
  auto args = self->CmdlineArgs();
  ASSERT_TRUE(args) << args.error();
  ASSERT_FALSE(args->empty());
  // Relies on the test binary having "reader_test" in its path.
  EXPECT_NE(args->front().find("reader_test"), std::string::npos);
  EXPECT_EQ(self->Uid().value_or(~0u), ::getuid());
  EXPECT_GE(self->CPUPercent().value_or(-1), 0);
  EXPECT_GT(self->MemoryPercent().value_or(0), 0);
  auto created = self->CreateTime();
  ASSERT_TRUE(created) << created.error();
  double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Boot time is in whole seconds, so the computed start may lie slightly ahead of the clock; one
  // second is allowed. The lower bound assumes the test has run for less than an hour.
  EXPECT_LE(*created, now + 1);
  EXPECT_GT(*created, now - 3600);
  // Far above the largest pid Linux hands out.
  EXPECT_FALSE(r.Open(0x7ffffff0));
  auto pids = r.Pids();
  ASSERT_TRUE(pids);
  // binary_search is valid only because Pids returns its list sorted.
  EXPECT_TRUE(std::binary_search(pids->begin(), pids->end(), static_cast<int32_t>(::getpid())));
  EXPECT_TRUE(r.TotalCPUTimes());
  EXPECT_TRUE(r.Memory());
  EXPECT_TRUE(r.Swap());
}

}  // namespace
}  // namespace kestu::procfs
