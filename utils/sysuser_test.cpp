/*
 * Checks passwd parsing on plain text, then the cache, and then the NIS decision and lookups over
 * a fixture that keeps its proc tree, PATH and passwd file in one temporary folder. Fake ypbind
 * and ypcat scripts decide what is installed, and cmdline files decide what is running. Tests
 * rewrite passwd between lookups to tell a cached answer from a reloaded one. The last test reads
 * the real host through the process-wide cache.
 */
#include "utils/sysuser.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/tempdir.h"
#include "utils/pid.h"

namespace kestu::utils {
namespace {

using namespace std::string_literals;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(ParseSysUser, Fields) {
  auto got = parseSysUser("root:x:0:0:root:/root:/bin/bash");
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u);
  // The initialiser follows the struct, not the passwd line: the flag comes after the gid, and
  // GECOS comes last.
  EXPECT_EQ(got->front(), (SysUser{"root", 0, 0, true, "/root", "/bin/bash", "root"}));
}

TEST(ParseSysUser, Lines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<SysUser> want;
  };
  // A line needs six colons to count, so "a:x:999:1:::" has seven fields, the last three empty. In
  // the skipping case, line a has six fields and line b eight. The carriage return in the "ann"
  // line goes when the shell is trimmed, and the escape byte in a name becomes a question mark.
  const Case cases[] = {
      {"blank lines around",
       "\n\nroot:x:0:0:root:/root:/bin/bash\n\n",
       {{"root", 0, 0, true, "/root", "/bin/bash", "root"}}},
      {"system user boundary",
       "a:x:999:1:::\nb:x:1000:1:::\nc:x:-2:1:::\n",
       {{"a", 999, 1, true, "", "", ""},
        {"b", 1000, 1, false, "", "", ""},
        {"c", -2, 1, true, "", "", ""}}},
      {"gecos untrimmed, others trimmed",
       " ann :x: +1001 :100: Admin : /home/ann :/bin/sh\r\n",
       {{"ann", 1001, 100, false, "/home/ann", "/bin/sh", " Admin "}}},
      {"short, long and comment lines skipped",
       "# comment\na:x:1:1::/\nb:x:2:2:::/bin/sh:extra\nc:x:3:3:::\n",
       {{"c", 3, 3, true, "", "", ""}}},
      {"control characters in a name",
       "ev\x1b[2Jil:x:1200:1:::\n",
       {{"ev?[2Jil", 1200, 1, false, "", "", ""}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    auto got = parseSysUser(c.text);
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(ParseSysUser, BadNumberFailsTheWholeText) {
  // The "+::::::" line has seven fields, so it is not skipped; its empty uid fails the text, good
  // root line included. The others fail on a letter, a value beyond 64 bits, a fraction and a
  // double sign.
  for (const char* text : {"root:x:0:0:::\n+::::::\n", "a:x:1:g:::\n",
                           "a:x:99999999999999999999:1:::\n", "a:x:1.5:1:::\n", "a:x:+-1:1:::\n"}) {
    EXPECT_FALSE(parseSysUser(text)) << text;
  }
}

std::shared_ptr<const SysUser> account(int64_t uid) {
  auto u = std::make_shared<SysUser>();
  u->Uid = uid;
  u->Name = std::to_string(uid);
  return u;
}

TEST(SysUserMap, ConcurrentLoadAndStore) {
  SysUserMap cache;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache] {
      for (int i = 0; i < 500; ++i) {
        cache.Store(i, account(i));
        // Another thread may have replaced the record since the Store, but all of them store the
        // same uid under a key, so the check holds in any interleaving.
        auto got = cache.Load(i);
        EXPECT_TRUE(got && got->Uid == i);
      }
    });
  }
  for (auto& th : threads) th.join();
  // The threads stored uids 0 to 499, so 500 must be absent.
  EXPECT_FALSE(cache.Load(500));
}

// A proc tree and PATH under the test's control, and a passwd file in a temporary folder.
class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty proc folder lists no processes, which is a valid answer; a missing one is an error.
    // The tests rely on that difference.
    dir_.Mkdir("proc");
    dir_.Mkdir("bin");
  }

  // Arguments in a cmdline file are separated by zero bytes, so callers pass string literals with
  // the s suffix, which keep them.
  void runProcess(int pid, const std::string& cmdline) {
    dir_.Write("proc/" + std::to_string(pid) + "/cmdline", cmdline);
  }
  void install(const std::string& name, const std::string& script) {
    dir_.Write("bin/" + name, script, 0755);
  }
  // Later writes to "passwd" replace the file behind the same path, so a test can change the
  // accounts without building new sources.
  AccountSources sources(const std::string& passwd) {
    return AccountSources{dir_.Write("passwd", passwd), procfs::Reader(dir_.path() + "/proc")};
  }
  procfs::Reader proc() const { return procfs::Reader(dir_.path() + "/proc"); }

  TempDir dir_;
  // Declared after dir_ because its initialiser needs the folder's path. PATH holds this one
  // folder, so a ypbind or ypcat installed on the host cannot affect the tests.
  ScopedEnv path_{"PATH", dir_.path() + "/bin"};
};

TEST_F(AccountsTest, ProcessByFirstArgument) {
  runProcess(10, "ypbind\0-n\0"s);
  runProcess(11, "/usr/sbin/ypbind\0"s);
  runProcess(12, "");  // a kernel thread
  // A command line without a closing zero byte must match as well.
  runProcess(13, "ypbind"s);
  // An entry whose name is not a number must not be taken for a process.
  dir_.Mkdir("proc/self");
  auto got = GetProcessByName("ypbind", proc());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (std::vector<int32_t>{10, 13}));
  EXPECT_FALSE(GetProcessByName("ypbind", procfs::Reader(dir_.path() + "/missing")));
}

TEST_F(AccountsTest, NisDecision) {
  // The fallback is the opposite of the expected value, so an error fails the check too.
  EXPECT_EQ(detectNis(proc()).value_or(true), false) << "ypbind not installed";
  install("ypbind", "#!/bin/sh\n");
  EXPECT_EQ(detectNis(proc()).value_or(true), false) << "installed, not running";
  runProcess(20, "/usr/sbin/ypbind\0"s);
  EXPECT_EQ(detectNis(proc()).value_or(true), false) << "running under its full path";
  runProcess(21, "ypbind\0"s);
  EXPECT_EQ(detectNis(proc()).value_or(false), true);
  // With ypbind installed the check gets as far as listing processes, so the missing folder shows
  // up as an error.
  EXPECT_FALSE(detectNis(procfs::Reader(dir_.path() + "/missing"))) << "process list fails";
}

TEST_F(AccountsTest, PasswdWinsOverNis) {
  install("ypbind", "#!/bin/sh\n");
  // The script uses only shell built-ins, since PATH has none of the host's tools. It exits with 2
  // unless asked for the passwd map, so the argument is checked too.
  install("ypcat",
          "#!/bin/sh\n[ \"$1\" = passwd ] || exit 2\n"
          "echo 'nisonly:x:3000:3000::/home/n:/bin/sh'\necho 'both:x:3001:1::/nis:/bin/sh'\n");
  runProcess(21, "ypbind\0"s);
  SysUserMap cache;
  auto src = sources("both:x:3001:1::/local:/bin/sh\n");
  // The result is an optional error, so an empty one means success.
  EXPECT_FALSE(GetSysUsers(cache, src));
  ASSERT_TRUE(cache.Load(3000));
  EXPECT_EQ(cache.Load(3000)->Name, "nisonly");
  ASSERT_TRUE(cache.Load(3001));
  EXPECT_EQ(cache.Load(3001)->HomeDir, "/local");
}

TEST_F(AccountsTest, FailingNisReadOnlyDropsNisRecords) {
  install("ypbind", "#!/bin/sh\n");
  install("ypcat", "#!/bin/sh\nexit 1\n");
  runProcess(21, "ypbind\0"s);
  SysUserMap cache;
  EXPECT_FALSE(GetSysUsers(cache, sources("me:x:4000:1:::\n")));
  EXPECT_TRUE(cache.Load(4000));
}

TEST_F(AccountsTest, UnparsablePasswdStoresNothing) {
  install("ypbind", "#!/bin/sh\n");
  install("ypcat", "#!/bin/sh\necho 'nisonly:x:3000:3000:::'\n");
  runProcess(21, "ypbind\0"s);
  SysUserMap cache;
  // The NIS record was read without trouble, but storing waits for the local file to parse, so
  // neither account gets in.
  EXPECT_FALSE(GetSysUsers(cache, sources("me:x:4000:1:::\n+::::::\n")));
  EXPECT_FALSE(cache.Load(3000));
  EXPECT_FALSE(cache.Load(4000));
}

TEST_F(AccountsTest, LookupCachesHitsAndReloadsMisses) {
  SysUserMap cache;
  auto src = sources("old:x:4000:1:::\n");
  auto first = GetSysUserById(4000, cache, src);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->Name, "old");

  // Uid 4000 gets a new name and 4001 is added, so the name returned shows whether the file was
  // read again.
  dir_.Write("passwd", "new:x:4000:1:::\nlater:x:4001:1:::\n");
  auto cached = GetSysUserById(4000, cache, src);
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ((*cached)->Name, "old") << "a hit never rereads the sources";

  auto miss = GetSysUserById(4001, cache, src);
  ASSERT_TRUE(miss && *miss) << "a miss reloads";
  EXPECT_EQ((*miss)->Name, "later");
  // The reload put a new record in the cache for 4000, while first still owns the old one.
  EXPECT_EQ((*first)->Name, "old") << "a kept record is not changed by the reload";

  // A uid that no source has is a successful lookup with a null record, not an error.
  auto none = GetSysUserById(4999, cache, src);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
}

// A uid that no source has is kept as a miss: its lookups read nothing until the miss is old,
// and a reload that another uid's miss brings about finds its account once it exists.
TEST_F(AccountsTest, MissesAreKeptUntilTheNextReload) {
  SysUserMap cache;
  auto src = sources("me:x:4000:1:::\n");
  // This notes the miss for 4999. The default of one minute far outlasts the lookups that follow.
  auto none = GetSysUserById(4999, cache, src);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);

  dir_.Write("passwd", "me:x:4000:1:::\nlate:x:4999:1:::\nother:x:4002:1:::\n");
  auto kept = GetSysUserById(4999, cache, src);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, nullptr) << "a kept miss rereads nothing";

  // Uid 4002 has no kept miss, so it reloads, and that stores every line of the file, 4999
  // included.
  auto other = GetSysUserById(4002, cache, src);
  ASSERT_TRUE(other && *other) << "a new miss reloads";
  auto late = GetSysUserById(4999, cache, src);
  ASSERT_TRUE(late && *late) << "the reload brought the account in";
  EXPECT_EQ((*late)->Name, "late");

  // A miss kept for no time at all reloads at once, as every miss did before.
  SysUserMap uncached(std::chrono::seconds(0));
  // The assertion covers only the absence of an error; the record itself is null, as 5000 is not
  // in the file yet.
  ASSERT_TRUE(GetSysUserById(5000, uncached, src));
  dir_.Write("passwd", "me:x:4000:1:::\nnew:x:5000:1:::\n");
  auto found = GetSysUserById(5000, uncached, src);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->Name, "new");
}

TEST_F(AccountsTest, ProcessListFailureIsTheOnlyError) {
  install("ypbind", "#!/bin/sh\n");
  SysUserMap cache;
  AccountSources src{dir_.Write("passwd", "me:x:4000:1:::\n"),
                     procfs::Reader(dir_.path() + "/missing")};
  // The process listing fails before passwd is read, so the lookup returns an error and 4000 never
  // reaches the cache.
  EXPECT_FALSE(GetSysUserById(4000, cache, src));
  EXPECT_FALSE(cache.Load(4000));
}

TEST(SysUsers, HostRootAccount) {
  // Reads the host's own passwd file, so it expects uid 0 to be named root there.
  auto root = GetSysUserById(0);
  ASSERT_TRUE(root) << root.error();
  ASSERT_NE(*root, nullptr);
  EXPECT_EQ((*root)->Name, "root");
}

}  // namespace
}  // namespace kestu::utils
