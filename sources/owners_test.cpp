#include "sources/owners.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tempdir.h"

namespace kestu::sources {
namespace {

// One process, pid 10, whose start time and owner the test changes under the cache.
class OwnersTest : public ::testing::Test {
 protected:
  void SetUp() override { Become(1000, "0"); }
  void Become(uint64_t startTicks, const std::string& uid) {
    dir_.Write("10/stat", "10 (x) S 1 1 1 0 -1 0 0 0 0 0 3 1 0 0 20 0 1 0 " +
                              std::to_string(startTicks) + " 0 64 0 0 0\n");
    dir_.Write("10/status", "Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\n");
  }
  std::optional<uint32_t> OwnerIn(ProcessOwners& owners) {
    procfs::Process p(procfs::Reader(dir_.path(), procfs::Config{100, 4096}), 10);
    return owners.Of(p);
  }
  testsupport::TempDir dir_;
};

TEST_F(OwnersTest, AnOwnerIsReadOnceWhileItIsKept) {
  ProcessOwners owners;
  EXPECT_EQ(OwnerIn(owners), 0u);
  Become(1000, "1001");  // the same process, its status not read again
  EXPECT_EQ(OwnerIn(owners), 0u);
  Become(2000, "1002");  // a new process under the same pid
  EXPECT_EQ(OwnerIn(owners), 1002u);
}

TEST_F(OwnersTest, AnOwnerKeptNoLongerIsReadAgain) {
  ProcessOwners owners(std::chrono::seconds(0));
  EXPECT_EQ(OwnerIn(owners), 0u);
  Become(1000, "1001");
  EXPECT_EQ(OwnerIn(owners), 1001u);
}

TEST_F(OwnersTest, WithoutAStatTheStatusIsReadEachTime) {
  ProcessOwners owners;
  dir_.Write("10/stat", "garbage");
  EXPECT_EQ(OwnerIn(owners), 0u);
  Become(1000, "1001");
  dir_.Write("10/stat", "garbage");
  EXPECT_EQ(OwnerIn(owners), 1001u);
}

TEST_F(OwnersTest, AnUnreadableStatusIsNotKept) {
  ProcessOwners owners;
  dir_.Write("10/status", "Name:\tx\n");  // no Uid line
  EXPECT_EQ(OwnerIn(owners), std::nullopt);
  Become(1000, "1001");
  EXPECT_EQ(OwnerIn(owners), 1001u);
}

}  // namespace
}  // namespace kestu::sources
