/*
 * Checks ParseCgroup on mixed hierarchies, on colons inside a path and on malformed lines.
 */
#include "lib/procfs/cgroup.h"

#include <gtest/gtest.h>

namespace kestu::procfs {
namespace {

TEST(ParseCgroup, HybridHostKeepsEveryHierarchyInOrder) {
  auto got = ParseCgroup(
      "12:cpu,cpuacct:/docker/abc\n"
      "1:name=systemd:/system.slice/x.service\n"
      "0::/\n");
  EXPECT_EQ(got, (std::vector<CgroupLine>{{12, "cpu,cpuacct", "/docker/abc"},
                                          {1, "name=systemd", "/system.slice/x.service"},
                                          {0, "", "/"}}));
}

TEST(ParseCgroup, PathKeepsItsColons) {
  EXPECT_EQ(ParseCgroup("0::/a:b:c"), (std::vector<CgroupLine>{{0, "", "/a:b:c"}}));
}

TEST(ParseCgroup, MalformedLinesAreLeftOut) {
  // 4294967296 is 2^32, one past what uint32_t holds; " 0" fails because from_chars skips no
  // leading space, and "0::" because an empty path has no slash.
  for (const char* bad : {"", "\n", "0:/", "x::/a", ":cpu:/a", "-1::/a", "4294967296::/a",
                          "0::relative", "0::", " 0::/a"})
    EXPECT_TRUE(ParseCgroup(bad).empty()) << bad;
  // A bad line costs only itself: the good one after it is kept.
  EXPECT_EQ(ParseCgroup("junk\n0::/kept\n").size(), 1u);
}

}  // namespace
}  // namespace kestu::procfs
