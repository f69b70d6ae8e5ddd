/*
 * Exercises the proc parsers on literal file texts, with no real process or file involved. Good
 * input is compared as a whole struct, so a value landing in the wrong field fails the test, while
 * malformed input only has to yield an error or an absent value. kStat serves both parsers of the
 * system-wide stat file, and StatLine builds a per-process line around a chosen command name.
 */
#include "lib/procfs/parse.h"

#include <gtest/gtest.h>

namespace kestu::procfs {
namespace {

using namespace std::string_literals;

TEST(ParseLoadAvg, ReadsFirstThreeFields) {
  auto got = ParseLoadAvg("0.52 1.25 2.00 3/812 41234\n");
  ASSERT_TRUE(got) << got.error();
  // Exact comparison holds because from_chars and the compiler round the same decimal to the same
  // double.
  EXPECT_EQ(*got, (LoadAverages{0.52, 1.25, 2.00}));
  EXPECT_FALSE(ParseLoadAvg("0.52 1.25\n"));
  EXPECT_FALSE(ParseLoadAvg("0.52 x 2.00 1/2 3\n"));
  for (const char* bad : {"nan 1 1 1/2 3", "1 inf 1 1/2 3", "1 1 -0.5 1/2 3"})
    EXPECT_FALSE(ParseLoadAvg(bad)) << bad;
}

// The aggregate line has two spaces after its label and is followed by a per-CPU line with other
// numbers, so picking the wrong line would show.
constexpr std::string_view kStat =
    "cpu  100 20 30 400 50 6 7 8 9 10\n"
    "cpu0 50 10 15 200 25 3 3 4 4 5\n"
    "intr 12345 0 0\n"
    "btime 1700000000\n"
    "processes 4242\n";

TEST(ParseCPUTimes, AggregateLineInSeconds) {
  auto got = ParseCPUTimes(kStat, 100);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (CPUTimes{1.0, 0.2, 0.3, 4.0, 0.5, 0.06, 0.07, 0.08, 0.09, 0.10}));
}

// Four times are the fewest accepted: with the label they make the five fields ParseCPUTimes asks
// for.
TEST(ParseCPUTimes, ShortLineOfOldKernelsFillsZeros) {
  auto got = ParseCPUTimes("cpu  100 0 100 800\n", 100);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->idle, 8.0);
  EXPECT_EQ(got->iowait, 0.0);
}

TEST(ParseCPUTimes, Errors) {
  struct Case {
    const char* name;
    std::string_view text;
  };
  // The per-CPU case has enough fields and valid numbers, so it can fail only because its label is
  // not "cpu" and a space.
  const Case cases[] = {
      {"only per-cpu lines", "cpu0 1 2 3 4 5\n"},
      {"too few fields", "cpu  1 2 3\n"},
      {"not a number", "cpu  1 2 x 4 5\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseCPUTimes(c.text, 100)) << c.name;
}

TEST(ParseBootTime, FindsBtime) {
  // value_or(-1) turns an error into a mismatch instead of reading an empty result.
  EXPECT_EQ(ParseBootTime(kStat).value_or(-1), 1700000000);
  EXPECT_FALSE(ParseBootTime("cpu  1 2 3 4\n"));
  EXPECT_FALSE(ParseBootTime("btimex 12\n"));
}

TEST(ParseMemInfo, AvailableReportedOrEstimated) {
  struct Case {
    const char* name;
    std::string_view text;
    MemInfo want;
  };
  // The wanted values are in bytes: 600 kB is 614400. The page cache case sums 100 + 200 + 50 + 25
  // = 375 and gives Buffers and Cached the value 999 so that counting them would be noticed. The
  // capped case estimates 90 + 90 = 180 kB against a total of 100.
  const Case cases[] = {
      {"reported", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 600 kB\n", {1024000, 614400}},
      {"reported above the total",
       "MemTotal: 1000 kB\nMemAvailable: 2000 kB\n",
       {1024000, 1024000}},
      {"from page cache lists",
       "MemTotal: 1000 kB\nMemFree: 100 kB\nActive(file): 200 kB\nInactive(file): 50 kB\n"
       "SReclaimable: 25 kB\nBuffers: 999 kB\nCached: 999 kB\n",
       {1024000, 375 * 1024}},
      {"from buffers and cache",
       "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 10 kB\nCached: 90 kB\n",
       {1024000, 200 * 1024}},
      {"estimate capped at total",
       "MemTotal: 100 kB\nMemFree: 90 kB\nCached: 90 kB\n",
       {102400, 102400}},
  };
  for (const auto& c : cases) {
    auto got = ParseMemInfo(c.text);
    // ASSERT leaves the test here, since the next line dereferences the result.
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.name;
  }
  EXPECT_FALSE(ParseMemInfo("MemFree: 100 kB\n"));
  // 2^54 kB is 2^64 bytes: past what the byte counts can hold.
  EXPECT_FALSE(ParseMemInfo("MemTotal: 18014398509481984 kB\nMemAvailable: 1 kB\n"));
}

// 52 fields, as a current kernel writes them; utime 14, stime 15, starttime 22, rss 24.
std::string StatLine(std::string_view comm) {
  // Counted from the state "S" at index 0, 1234 is at index 11, 567 at 12, 98765 at 19 and 2560 at
  // 21, the places ParseProcStat reads.
  return "4242 (" + std::string(comm) +
         ") S 1 4242 4242 0 -1 4194560 500 0 0 0 1234 567 0 0 20 0 3 0 98765 1000000 2560 "
         "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

TEST(ParseProcStat, CommandNamesThatLookLikeFields) {
  // "x) S 9 9 9" imitates the fields that follow a name: a parser stopping at the first ")" would
  // read 9 as the parent. The empty name checks "()" with nothing between.
  for (std::string_view comm : {"python3", "my prog", "a) (b", "x) S 9 9 9", ")", ""}) {
    auto got = ParseProcStat(StatLine(comm));
    ASSERT_TRUE(got) << comm << ": " << got.error();
    EXPECT_EQ(*got, (ProcStat{std::string(comm), 'S', 1, 1234, 567, 98765, 2560})) << comm;
  }
}

TEST(ParseProcStat, Errors) {
  EXPECT_FALSE(ParseProcStat("4242 python S 1 2 3\n"));
  // The name is well formed here, but only five fields follow it, so the count check is what
  // refuses the line.
  EXPECT_FALSE(ParseProcStat("4242 (python) S 1 2 3\n"));
  EXPECT_FALSE(ParseProcStat(""));
}

TEST(ParseProcStatus, RealUidAndResidentSet) {
  // The real uid differs from the three after it, so taking the wrong column would give 0 instead
  // of 1001.
  auto st = ParseProcStatus(
      "Name:\tbash\nUid:\t1001\t0\t0\t0\nGid:\t100\t100\t100\t100\nVmRSS:\t  3072 kB\n");
  EXPECT_EQ(st.real_uid, 1001u);
  EXPECT_EQ(st.vm_rss_bytes, 3072u * 1024);
  auto kernel_thread = ParseProcStatus("Name:\tkthreadd\nUid:\t0\t0\t0\t0\n");
  EXPECT_EQ(kernel_thread.real_uid, 0u);
  // Tests that the optional is empty; a stored zero would fail.
  EXPECT_FALSE(kernel_thread.vm_rss_bytes);
  EXPECT_FALSE(ParseProcStatus("Uid:\tx\n").real_uid);
}

TEST(ParseCmdline, DropsEmptyArgumentsAndJoins) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> args;
    std::string joined;
  };
  // The "s" suffix keeps the embedded NULs, which a plain C string would end at. The literal is
  // split before "0.1" because "\00" would be read as a single octal escape and swallow the zero.
  const Case cases[] = {
      {"usual",
       "python\0train.py\0--lr\0"
       "0.1\0"s,
       {"python", "train.py", "--lr", "0.1"},
       "python train.py --lr 0.1"},
      {"empty arguments", "a\0\0b\0\0"s, {"a", "b"}, "a b"},
      {"no final nul", "a\0b"s, {"a", "b"}, "a b"},
      {"kernel thread", "", {}, ""},
      {"spaces inside an argument",
       "sh\0-c\0echo  hi\0"s,
       {"sh", "-c", "echo  hi"},
       "sh -c echo  hi"},
  };
  for (const auto& c : cases) {
    auto args = ParseCmdline(c.text);
    // Both steps are checked from one text: the list shows which arguments survive, and the joined
    // form shows that spaces inside an argument are left as they are.
    EXPECT_EQ(args, c.args) << c.name;
    EXPECT_EQ(JoinArgs(args), c.joined) << c.name;
  }
}

// The first argument as the process left it: an empty one stays empty, where the list of
// arguments would begin with the next.
TEST(FirstArgument, EmptyOrNot) {
  // In the second case ParseCmdline would return "SECRET" as its first entry; FirstArgument must
  // return the empty text before the leading NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"python\0train.py\0"s, "python"},
      {"\0SECRET\0"s, ""},
      {"no final nul"s, "no final nul"},
      {""s, ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(FirstArgument(text), want) << text;
}

}  // namespace
}  // namespace kestu::procfs
