/*
 * Checks ParsePsInfo on hand-made process tables, without a daemon. The cases cover how columns
 * are found by title, how ids are narrowed, which texts are rejected as numbers, and that a
 * container without processes still gets an entry.
 */
#include "docker/find.h"

#include <gtest/gtest.h>

namespace kestu::docker {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Wraps one table as container "c1" and returns its rows. A parse error is recorded as a test
// failure and gives an empty list, so the caller can still compare.
std::vector<ContainerPsInfo> ParseOne(std::vector<std::string> titles, Rows rows) {
  auto parsed =
      ParsePsInfo(std::map<std::string, Top>{{"c1", Top{std::move(titles), std::move(rows)}}});
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed ? (*parsed)["c1"] : std::vector<ContainerPsInfo>{};
}

TEST(ParsePsInfo, FindsTheColumnsByTitle) {
  struct Case {
    const char* name;
    std::vector<std::string> titles;
    Rows rows;
    std::vector<ContainerPsInfo> want;
  };
  // In the 32-bit case 4294967297 is 2^32 + 1, which leaves 1. Repeated titles count towards the
  // limit of four: PID, PID, UID and CMD use it up, so PPID is never looked at and its "x" causes
  // no error.
  const Case cases[] = {
      {"default ps table",
       {"UID", "PID", "PPID", "C", "STIME", "TTY", "TIME", "CMD"},
       {{"root", "4711", "4690", "0", "10:00", "?", "00:00:01", "nginx -g daemon off;"},
        {"101", "4750", "4711", "0", "10:00", "?", "00:00:00", "nginx: worker"}},
       {{4711, 4690, "root", "nginx -g daemon off;"}, {4750, 4711, "101", "nginx: worker"}}},
      {"padded mixed-case titles, no ppid",
       {" Pid ", "cmd"},
       {{"12", "sleep 1"}},
       {{12, 0, "", "sleep 1"}}},
      {"pid kept in 32 bits",
       {"pid"},
       {{"4294967297"}, {"-1"}, {"+7"}},
       {{1, 0, "", ""}, {-1, 0, "", ""}, {7, 0, "", ""}}},
      {"a repeated title overwrites", {"PID", "PID"}, {{"1", "2"}}, {{2, 0, "", ""}}},
      {"stops after four recognised titles",
       {"PID", "PID", "UID", "CMD", "PPID"},
       {{"1", "2", "u", "c", "x"}},
       {{2, 0, "u", "c"}}},
      {"a short row leaves its missing fields empty",
       {"UID", "PID", "CMD"},
       {{"root", "5"}, {}},
       {{5, 0, "root", ""}, {0, 0, "", ""}}},
      {"control characters are neutralised",
       {"UID", "CMD"},
       {{"r\x1b", "a\x1b]0;x\x07"}},
       {{0, 0, "r?", "a?]0;x?"}}},
      {"no processes", {"PID"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseOne(c.titles, c.rows), c.want);
  }
}

TEST(ParsePsInfo, FailsOnAnAbsentMapOrABadNumber) {
  EXPECT_EQ(ParsePsInfo(std::nullopt).error(), "topInfo is nil");
  const std::pair<std::string, std::string> bad[] = {
      {"x1", "parsing \"x1\": invalid syntax"},
      {" 1", "parsing \" 1\": invalid syntax"},
      {"1 ", "parsing \"1 \": invalid syntax"},
      {"", "parsing \"\": invalid syntax"},
      {"+-1", "parsing \"+-1\": invalid syntax"},
      {"99999999999999999999", "parsing \"99999999999999999999\": value out of range"},
  };
  for (const auto& [pid, message] : bad) {
    // One bad number fails the whole parse, even with a good container beside it. The bad text
    // sits under PPID, so the check covers that column as well as the messages.
    std::map<std::string, Top> tops{{"ok", Top{{"PID"}, {{"1"}}}}, {"bad", Top{{"PPID"}, {{pid}}}}};
    auto parsed = ParsePsInfo(tops);
    ASSERT_FALSE(parsed) << pid;
    EXPECT_EQ(parsed.error(), message);
  }
}

TEST(ParsePsInfo, GivesEveryContainerAnEntry) {
  auto parsed = ParsePsInfo(std::map<std::string, Top>{{"a", Top{}}, {"b", Top{{"PID"}, {{"3"}}}}});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 2u);
  // A table without titles or rows gives an empty list, not a missing key.
  EXPECT_TRUE(parsed->at("a").empty());
  EXPECT_EQ(parsed->at("b").size(), 1u);
}

}  // namespace
}  // namespace kestu::docker
