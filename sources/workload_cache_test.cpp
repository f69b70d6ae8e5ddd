#include "sources/workload_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tempdir.h"

namespace kestu::sources {
namespace {

using std::chrono::seconds;

// Processes under a fixture tree whose start times and groups the test changes under the
// cache, and a clock of the test's own.
class WorkloadCacheTest : public ::testing::Test {
 protected:
  void Start(int32_t pid, uint64_t startTicks, const std::string& cgroup) {
    const auto dir = std::to_string(pid);
    dir_.Write(dir + "/stat", dir + " (x) S 1 1 1 0 -1 0 0 0 0 0 3 1 0 0 20 0 1 0 " +
                                  std::to_string(startTicks) + " 0 64 0 0 0\n");
    dir_.Write(dir + "/cgroup", cgroup);
  }
  std::string ContainerOf(int32_t pid) {
    procfs::Process p(procfs::Reader(dir_.path(), procfs::Config{100, 4096}), pid);
    return cache_.Of(p).container;
  }
  static std::string InContainer(char id) { return "0::/docker/" + std::string(64, id) + "\n"; }

  testsupport::TempDir dir_;
  WorkloadCache::Clock::time_point now_ =
      WorkloadCache::Clock::time_point{} + std::chrono::hours(1);
  WorkloadCache cache_{std::chrono::minutes(1), [this] { return now_; }};
};

TEST_F(WorkloadCacheTest, AKnownProcessIsReadOnceAMinuteAndAReusedPidAfresh) {
  Start(10, 1000, InContainer('a'));
  EXPECT_EQ(ContainerOf(10), "aaaaaaaaaaaa");
  Start(10, 1000, InContainer('b'));  // the same process: its groups not read again
  now_ += seconds(59);
  EXPECT_EQ(ContainerOf(10), "aaaaaaaaaaaa");
  now_ += seconds(1);  // kept no longer
  EXPECT_EQ(ContainerOf(10), "bbbbbbbbbbbb");
  Start(10, 2000, "0::/user.slice\n");  // another process under the same pid
  EXPECT_EQ(ContainerOf(10), "");
}

TEST_F(WorkloadCacheTest, TheProcessesNotMetForAMinuteAreDropped) {
  Start(10, 1000, InContainer('a'));
  Start(11, 1000, InContainer('b'));
  ContainerOf(10);
  ContainerOf(11);
  EXPECT_EQ(cache_.Size(), 2u);
  now_ += seconds(61);
  Start(12, 1000, InContainer('c'));  // 11 has ended; 12 is new
  ContainerOf(10);
  ContainerOf(12);
  EXPECT_EQ(cache_.Size(), 2u);
  Start(10, 5000, InContainer('d'));  // 10 has ended and its pid is reused
  now_ += seconds(61);
  EXPECT_EQ(ContainerOf(10), "dddddddddddd");
  EXPECT_EQ(cache_.Size(), 1u);
}

TEST_F(WorkloadCacheTest, WithoutAStatTheGroupsAreReadEachTime) {
  Start(10, 1000, InContainer('a'));
  dir_.Write("10/stat", "garbage");
  EXPECT_EQ(ContainerOf(10), "aaaaaaaaaaaa");
  dir_.Write("10/cgroup", InContainer('b'));
  EXPECT_EQ(ContainerOf(10), "bbbbbbbbbbbb");
  EXPECT_EQ(cache_.Size(), 0u);
}

}  // namespace
}  // namespace kestu::sources
