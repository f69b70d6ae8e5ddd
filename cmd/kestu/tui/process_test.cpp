#include "cmd/kestu/tui/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cmd/kestu/backend/testing.h"
#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/testutil.h"
#include "lib/text/sanitize.h"
#include "lib/text/space.h"

namespace kestu::tui {
namespace {

using testutil::Lines;

using backend::DCUProcessInfo;
using ::testing::HasSubstr;

sources::ProcessFacts Facts(std::string user, std::string cmd, double cpu = 12.5, float mem = 0.4) {
  // The 3723 seconds show as 1:02:03 (3600 + 120 + 3), the text a later test searches for to find
  // where the command begins.
  return {.user = std::move(user),
          .cpuPercent = cpu,
          .memoryPercent = mem,
          .cpuSeconds = 3723,
          .commandLine = std::move(cmd)};
}

// 1.5 GiB of device memory, SDMA 3.
DCUProcessInfo Row(int64_t dcu, int32_t pid, std::string user, std::string cmd, double cpu = 12.5,
                   float mem = 0.4) {
  return backend::testing::Row(dcu, pid, 1536, 3, Facts(std::move(user), std::move(cmd), cpu, mem));
}

void ExpectEveryLineWide(const std::string& view, int64_t width) {
  // Width counts display columns, not bytes: the border │ is three bytes but one column.
  for (const auto& line : Lines(view)) EXPECT_EQ(style::Width(line), width) << line;
}

ModelProcessInfo Panel(int64_t width, std::string user = "alice", std::string host = "node-7") {
  // Assigned on every call, defaults included, so that names left by an earlier test do not end up
  // in this title.
  backend::User = std::move(user);
  backend::HostName = std::move(host);
  ModelProcessInfo panel(width);
  panel.Init();
  return panel;
}

void Feed(ModelProcessInfo& panel, std::map<int64_t, std::vector<DCUProcessInfo>> lists) {
  // Lives only until Feed returns, so a later View has to draw from what the panel kept during
  // Update.
  ModelMsg msg;
  msg.DCUPidInfo = std::move(lists);
  // SnapshotOf looks for exactly a ModelMsg*. If msg were const, the message would hold another
  // pointer type and the panel would take it for no snapshot.
  panel.Update(term::Msg(&msg));
}

TEST(ModelProcessInfo, MatchesTheGoldenScreens) {
  const std::string longCmd =
      "/opt/conda/bin/python -m torch.distributed.run --nproc_per_node=8 train.py --config "
      "configs/llama-70b.yaml";
  const std::pair<std::string, std::map<int64_t, std::vector<DCUProcessInfo>>> cases[] = {
      {"empty", {}},
      {"devices",
       {{0,
         {Row(0, 4711, "alice", "python train.py"),
          Row(0, 4750, "root", "/usr/bin/dcu-agent --serve")}},
        {2, {Row(2, 90001, "bob", "./bench --iters 100", 99.9f, 12.25f)}}}},
      {"longcmd", {{1, {Row(1, 31337, "carol", longCmd)}}}},
      // What the device state hands over after it has neutralised the escape sequences.
      {"escape", {{0, {Row(0, 222, "eve", text::Sanitize("echo \x1b[2J\x1b]0;owned\x07 done"))}}}},
  };
  // Four tables at two widths give eight golden files, named like process_devices_94.txt.
  for (int64_t width : {94, 120}) {
    for (const auto& [name, lists] : cases) {
      SCOPED_TRACE(name + " " + std::to_string(width));
      auto panel = Panel(width);
      Feed(panel, lists);
      std::string view = panel.View();
      testutil::ExpectGoldenScreen("process_" + name + "_" + std::to_string(width) + ".txt", view);
      ExpectEveryLineWide(view, width);
      EXPECT_FALSE(view.ends_with("\n"));
    }
  }
}

TEST(ModelProcessInfo, ShowsNoProcessesUntilTheFirstSnapshot) {
  auto panel = Panel(94);
  EXPECT_EQ(panel.View(),
            panel.Title + panel.DoubleMiddleLine + panel.NoProceseLine + panel.BottomLine);
  // A string is no ModelMsg*, so SnapshotOf yields nullptr and the view has to stay as it was.
  panel.Update(term::Msg(std::string("not a snapshot")));
  EXPECT_EQ(panel.View(),
            panel.Title + panel.DoubleMiddleLine + panel.NoProceseLine + panel.BottomLine);
}

TEST(ModelProcessInfo, ShowsEveryDeviceInAscendingOrder) {
  auto panel = Panel(94);
  // Device 5 has an empty list and gets neither a row nor a rule: three heading lines, two rows,
  // the rule between them and the closing rule make seven.
  Feed(panel, {{70, {Row(70, 7, "u", "seventy")}}, {3, {Row(3, 3, "u", "three")}}, {5, {}}});
  auto lines = Lines(panel.View());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_THAT(lines[3], HasSubstr("   3      3 "));
  // MiddleLine carries its own newline, which Lines strips; BottomLine has none and is compared as
  // it is below.
  EXPECT_EQ(lines[4] + "\n", panel.MiddleLine);
  EXPECT_THAT(lines[5], HasSubstr("  70      7 "));
  EXPECT_EQ(lines[6], panel.BottomLine);
}

TEST(ModelProcessInfo, FitsCellsToTheirColumns) {
  struct Case {
    const char* name;
    DCUProcessInfo row;
    std::string cells;  // the row from column 0 up to the command
  };
  // A value too wide for its cell loses its left end, so the columns after it stay in place.
  const Case cases[] = {
      {"cpu over 1000 % keeps its last five", Row(0, 1, "u", "c", 1234.5),
       "│   0      1         u   1.5GiB    3 234.5   0.4   1:02:03  "},
      {"seven-digit pid keeps its last six", Row(0, 1234567, "u", "c"),
       "│   0 234567         u   1.5GiB    3  12.5   0.4   1:02:03  "},
      {"long user keeps its last nine", Row(0, 1, "abcdefghijkl", "c"),
       "│   0      1 defghijkl   1.5GiB    3  12.5   0.4   1:02:03  "},
      {"halves round to even, not-a-number stays readable", Row(-3, -1, "u", "c", 0.25, NAN),
       "│  -3     -1         u   1.5GiB    3   0.2   nan   1:02:03  "},
      {"device memory and SDMA the tool did not give",
       backend::testing::Row(0, 1, std::nullopt, std::nullopt, Facts("u", "c")),
       "│   0      1         u      N/A  N/A  12.5   0.4   1:02:03  "},
      {"a process whose host facts could not be read",
       backend::testing::Row(0, 4711, 1536, 3, std::nullopt),
       "│   0   4711             1.5GiB    3   N/A   N/A             "},
  };
  for (const auto& c : cases) {
    auto panel = Panel(94);
    // Every case is fed under key 0, even the row of device -3: the cell shows the row's own
    // device, not the key of its list.
    Feed(panel, {{0, {c.row}}});
    EXPECT_EQ(Lines(panel.View())[3].substr(0, c.cells.size()), c.cells) << c.name;
  }
}

TEST(ModelProcessInfo, FitsTheCommandToTheRestOfTheRow) {
  struct Case {
    std::string cmd;
    std::string shown;  // the command cell, 32 columns at width 94
  };
  // A 33rd letter leaves 30 and the two dots. In the last case 29 columns plus a two-column
  // character would pass those 30, so it is left out and a space fills up the cell: 29 + 2 + 1 =
  // 32.
  const Case cases[] = {
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'b'), std::string(30, 'b') + ".."},
      {"short", "short" + std::string(27, ' ')},
      // A wide character at the cut: 29 columns are kept, a space keeps the row's width.
      {std::string(29, 'c') + "数据集", std::string(29, 'c') + ".. "},
  };
  for (const auto& c : cases) {
    auto panel = Panel(94);
    Feed(panel, {{0, {Row(0, 1, "u", c.cmd)}}});
    std::string row = Lines(panel.View())[3];
    // The time and the two spaces after it are nine bytes, so the rest starts at the command.
    EXPECT_EQ(row.substr(row.find("1:02:03  ") + 9), c.shown + " │") << c.cmd;
    EXPECT_EQ(style::Width(row), 94);
  }
}

TEST(ModelProcessInfo, PlacesUserAndHostAtTheRightEdge) {
  auto panel = Panel(94, "abcd", "host12");
  // 12 columns of label, 69 spaces, 11 of user and host, then a space and the border: 94.
  EXPECT_EQ(style::StripAnsi(Lines(panel.Title)[0]),
            "│ Processes:" + std::string(69, ' ') + "abcd@host12 │");
}

// Names wider than the title line leaves room for are cut instead of pushing the border out.
TEST(ModelProcessInfo, KeepsItsWidthWithVeryLongNames) {
  for (int64_t width : {68, 94}) {
    auto panel = Panel(width, std::string(60, 'u'), std::string(60, 'h'));
    std::string view = panel.View();
    ExpectEveryLineWide(view, width);
    std::string userHost = std::string(60, 'u') + "@" + std::string(60, 'h');
    // The label takes 12 columns and the border one. That leaves 55 at width 68, all of them from
    // the user, and 81 at width 94; the space before the border is given up too.
    EXPECT_EQ(style::StripAnsi(Lines(view)[0]),
              "│ Processes:" + userHost.substr(0, width - 13) + "│");
  }
}

TEST(ModelProcessInfo, ColoursUserAndHost) {
  backend::User = "alice";
  backend::HostName = "node-7";
  ModelProcessInfo panel(94);
  // Has to come before Init, which renders the title; Panel calls Init itself and so cannot be
  // used here.
  panel.style.SetProfile(style::Profile::TrueColor);
  panel.Init();
  std::string title = Lines(panel.Title)[0];
  EXPECT_THAT(title, HasSubstr("38;2;237;255;44"));
  EXPECT_THAT(title, HasSubstr("38;2;163;255;43"));
  // Each colour has to open before the name it belongs to, the user's first and then the host's.
  EXPECT_LT(title.find("237;255;44"), title.find("alice"));
  EXPECT_LT(title.find("alice"), title.find("163;255;43"));
  EXPECT_LT(title.find("163;255;43"), title.find("node-7"));
  EXPECT_EQ(style::Width(title), 94);
}

// Nine rows over three devices (pids 100.., 200.., 300..): eleven body lines with the two rules.
std::map<int64_t, std::vector<DCUProcessInfo>> NineRows() {
  std::map<int64_t, std::vector<DCUProcessInfo>> lists;
  const int perDevice[] = {3, 2, 4};
  for (int dev = 0; dev < 3; ++dev) {
    for (int i = 0; i < perDevice[dev]; ++i) {
      lists[dev].push_back(Row(dev, 100 * (dev + 1) + i, "u", "job"));
    }
  }
  return lists;
}

// The body of a view as the pids it shows, "-" for a rule, and its closing rule.
std::pair<std::string, std::string> Body(const ModelProcessInfo& panel) {
  auto lines = Lines(style::StripAnsi(panel.View()));
  std::string body;
  // Starts after the heading and stops short of the closing rule, which is returned on its own.
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
    // For the blank-line test, substr(3) removes the three bytes of the left border; once trimmed,
    // a blank line has only its right border left.
    if (lines[i].starts_with("├")) {
      body += "- ";
    } else if (style::Width(text::TrimChar(lines[i].substr(3), ' ')) <= 3) {
      body += "_ ";  // a blank line under a short last page
    } else {
      // Columns 8 to 11 are the last four places of the pid cell, so pid 100 reads " 100".
      body += style::Truncate(style::DropLeft(lines[i], 8), 4) + " ";
    }
  }
  return {body, lines.back()};
}

TEST(ModelProcessInfo, ScrollsWhenTheBodyIsShort) {
  // The full body is 100 101 102 - 200 201 - 300 301 302 303. Its last five lines would open with
  // a rule; the page after "end" starts at 300 instead and ends in a blank line. The count is of
  // rows, not lines, so a page with one rule in it says four.
  const struct {
    std::vector<std::string> keys;
    std::string body;
    std::string count;  // what the closing rule says
  } cases[] = {
      {{}, " 100  101  102 -  200 ", " 1–4 of 9 "},
      {{"down"}, " 101  102 -  200  201 ", " 2–5 of 9 "},
      {{"down", "up", "up"}, " 100  101  102 -  200 ", " 1–4 of 9 "},
      {{"end"}, " 300  301  302  303 _ ", " 6–9 of 9 "},
      {{"end", "down"}, " 300  301  302  303 _ ", " 6–9 of 9 "},
      {{"end", "home"}, " 100  101  102 -  200 ", " 1–4 of 9 "},
      {{"pgdown"}, " 201 -  300  301  302 ", " 5–8 of 9 "},
      {{"pgdown", "pgdown"}, " 300  301  302  303 _ ", " 6–9 of 9 "},
      {{"pgdown", "pgup"}, " 100  101  102 -  200 ", " 1–4 of 9 "},
      {{"end", "pgup"}, " 101  102 -  200  201 ", " 2–5 of 9 "},
  };
  for (const auto& c : cases) {
    auto panel = Panel(94);
    Feed(panel, NineRows());
    ASSERT_EQ(panel.BodyLines(), 11);
    panel.SetBodyLines(5);
    std::string keys;
    for (const auto& k : c.keys) {
      // A key counts as handled even where nothing moves, such as "up" at the top or "down" at the
      // end.
      EXPECT_TRUE(panel.ScrollKey(k)) << k;
      keys += k + " ";
    }
    const auto [body, rule] = Body(panel);
    EXPECT_EQ(body, c.body) << keys;
    EXPECT_THAT(rule, HasSubstr(c.count)) << keys;
    EXPECT_TRUE(rule.starts_with("╘") && rule.ends_with("══╛")) << rule;
    ExpectEveryLineWide(panel.View(), 94);
    // The height stays the same on a short last page, so whatever is drawn below the panel does
    // not jump.
    EXPECT_EQ(Lines(panel.View()).size(), 3u + 5u + 1u) << keys;
  }
}

// With room for every row the table is drawn as it always is, and the scroll keys do nothing.
TEST(ModelProcessInfo, ScrollsOnlyWhenRowsAreLeftOut) {
  // Zero sets no limit, 11 fits exactly and 40 leaves room to spare.
  for (int64_t lines : {0, 11, 40}) {
    auto panel = Panel(94);
    Feed(panel, NineRows());
    const std::string whole = panel.View();
    panel.SetBodyLines(lines);
    EXPECT_FALSE(panel.ScrollKey("down")) << lines;
    EXPECT_EQ(panel.View(), whole) << lines;
    EXPECT_TRUE(panel.View().ends_with(panel.BottomLine)) << lines;
  }
}

// A row put in view, and a later snapshot with fewer rows, keep the rows shown within the
// table.
TEST(ModelProcessInfo, KeepsTheScrollWithinTheRows) {
  auto panel = Panel(94);
  Feed(panel, NineRows());
  panel.SetBodyLines(5);
  // Reveal counts rows from 0 and skips rules, so row 7 is pid 302. It scrolls just far enough:
  // 302 becomes the last line, and Reveal(1) below makes 101 the first.
  panel.Reveal(7);
  EXPECT_EQ(Body(panel).first, " 201 -  300  301  302 ");
  panel.Reveal(1);
  EXPECT_EQ(Body(panel).first, " 101  102 -  200  201 ");
  panel.ScrollKey("end");
  // Five rows and a rule are six lines, one too many for the page. The position kept from "end"
  // lies too far down and is pulled back until the last row closes the page.
  Feed(panel, {{0, {Row(0, 100, "u", "a"), Row(0, 101, "u", "b")}},
               {1, {Row(1, 200, "u", "c"), Row(1, 201, "u", "d"), Row(1, 202, "u", "e")}}});
  EXPECT_EQ(Body(panel), std::make_pair(std::string(" 101 -  200  201  202 "), Body(panel).second));
  EXPECT_THAT(Body(panel).second, HasSubstr(" 2–5 of 5 "));
  // A single row fits, so the count goes and the plain closing rule returns.
  Feed(panel, {{0, {Row(0, 100, "u", "a")}}});
  EXPECT_EQ(Body(panel).first, " 100 ");
  EXPECT_EQ(Body(panel).second, panel.BottomLine);
}

}  // namespace
}  // namespace kestu::tui
