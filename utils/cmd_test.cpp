/*
 * Checks the lexical path cleaning and the search of PATH. The search tests build small
 * directories that each hold an entry called "tool" with a different mode or type, then point PATH
 * at some of them and compare the path found. The last test uses the host's own directories and
 * needs a shell at /bin/sh.
 */
#include "utils/cmd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/tempdir.h"

namespace kestu::utils {
namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(CleanPath, Lexical) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr//bin/./ls", "/usr/bin/ls"},
      {"/usr/bin/../sbin/x", "/usr/sbin/x"},
      {"../a/./b/", "../a/b"},
      {"/../x", "/x"},
      {"", "."},
      {"ypbind", "ypbind"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

class DetectCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("a/tool", "#!/bin/sh\n", 0644);  // not executable
    dir_.Write("b/tool", "#!/bin/sh\n", 0755);
    dir_.Write("c/tool", "#!/bin/sh\n", 0705);  // only others may run it
    dir_.Mkdir("d/tool");
    dir_.Write("e/tool", "#!/bin/sh\n", 0010);  // only the group may run it
  }
  std::string at(const char* sub) const { return dir_.path() + "/" + sub; }
  TempDir dir_;
};

TEST_F(DetectCmdTest, SearchOrderAndExecuteBits) {
  struct Case {
    const char* name;
    std::string path;
    bool found;
    std::string want;
  };
  // In the first case a/tool has mode 0644 and is passed over, so b/tool is taken ahead of c/tool.
  // The temporary directory's own path must hold no space, because DetectCmd strips spaces from
  // the whole of PATH.
  const Case cases[] = {
      {"first executable wins", at("a") + ":" + at("b") + ":" + at("c"), true, at("b/tool")},
      {"directory named like the command skipped", at("d") + ":" + at("c"), true, at("c/tool")},
      {"other's execute bit counts", at("c"), true, at("c/tool")},
      {"group's execute bit counts", at("e"), true, at("e/tool")},
      {"spaces removed", " " + at("a") + ": " + at("b"), true, at("b/tool")},
      {"not found", at("a") + ":" + at("d"), false, ""},
  };
  for (const auto& c : cases) {
    ScopedEnv env("PATH", c.path);
    auto [found, path] = DetectCmd("tool");
    EXPECT_EQ(found, c.found) << c.name;
    EXPECT_EQ(path, c.want) << c.name;
  }
}

TEST_F(DetectCmdTest, EmptyElementMeansWorkingDirectory) {
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(at("b").c_str()), 0);
  // The file in "a" is not executable, so the search goes on to the empty elements after it, which
  // stand for the working directory, now "b".
  ScopedEnv env("PATH", at("a") + "::");
  auto [found, path] = DetectCmd("tool");
  // The working directory belongs to the whole process, so it is restored before the checks on the
  // result.
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(path, "tool");
}

TEST(DetectCmd, UnsetOrEmptyPathSearchesDefaults) {
  // The first value stands for an unset PATH, the second for one set to an empty text.
  for (std::optional<std::string> value :
       {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    ScopedEnv env("PATH", value);
    auto [found, path] = DetectCmd("sh");
    EXPECT_TRUE(found);
    EXPECT_EQ(path, "/bin/sh");
  }
}

}  // namespace
}  // namespace kestu::utils
