// The process table's own keys: order, filter, user pick, workload column, selection, kill.

#include <gtest/gtest.h>

#include "cmd/kestu/backend/testing.h"
#include "cmd/kestu/tui/process.h"
#include "cmd/kestu/tui/snapshot.h"
#include "cmd/kestu/tui/testutil.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

using backend::DCUProcessInfo;
using testutil::Lines;

// Memory percent and CPU seconds are the same in every row, so sorting by TIME is a tie. The start
// ticks follow from the pid, 102 giving 1102, which lets the kill test tell that the right
// identity was sent.
DCUProcessInfo Row(int64_t dcu, int32_t pid, std::string user, uint64_t mib, double cpu,
                   std::string cmd, sources::Workload workload = {}) {
  return backend::testing::Row(
      dcu, pid, mib, 0,
      sources::ProcessFacts{.user = std::move(user),
                            .cpuPercent = cpu,
                            .memoryPercent = 0.5f,
                            .cpuSeconds = 60,
                            .commandLine = std::move(cmd),
                            .workload = std::move(workload),
                            .startTicks = 1000u + static_cast<uint64_t>(pid)});
}

// A panel filled with four processes on two devices, whose user, memory and CPU values each sort
// into a different order. Three rows each set a different workload field and pid 102 sets none.
// The sender captures `this`, so a Fixture has to stay where it was built.
struct Fixture {
  explicit Fixture(int64_t width = 120) : panel(width) {
    panel.initTexts("root", "node-7");
    ModelMsg msg;
    msg.DCUPidInfo = {
        {0,
         {Row(0, 101, "alice", 512, 1.0, "python train.py", {"3f4a9c2e1b7d", "", ""}),
          Row(0, 102, "bob", 8192, 50.0, "bench --all")}},
        {1,
         {Row(1, 103, "alice", 2048, 99.0, "python eval.py",
              {"", "0b5e2c4a-1d3f-4e6a-8b7c-9d0e1f2a3b4c", ""}),
          Row(1, 104, "carol", 4096, 5.0, "srun job.sh", {"", "", "4711"})}},
    };
    panel.Update(term::Msg(&msg));
    // Records the signal instead of sending it, so no real process is touched.
    panel.SetSender([this](const utils::ProcessIdentity& t, const utils::SignalChoice& s) {
      sent.emplace_back(t, std::string(s.name));
      return utils::KillResult{utils::KillOutcome::kAlreadyGone, "already gone"};
    });
  }
  void Keys(const std::vector<std::string>& keys) {
    for (const auto& k : keys) panel.Key(k);
  }
  // The pids of the rows as drawn, top to bottom.
  std::vector<int> Pids() const {
    std::vector<int> pids;
    for (const auto& line : Lines(style::StripAnsi(panel.View()))) {
      // The border is three bytes in UTF-8, so the pid cell starts at byte 3 + 4 + 1 = 8, after
      // the border, the device cell and a space. The title lines have letters in those six bytes
      // and are passed over below.
      if (line.size() < 13 || line.compare(0, 3, "│") != 0) continue;
      const std::string cell = line.substr(8, 6);
      if (cell.find_first_not_of(' ') == std::string::npos) continue;
      if (cell.find_first_not_of(" 0123456789") == std::string::npos)
        pids.push_back(std::stoi(cell));
    }
    return pids;
  }
  std::string Title() const { return style::StripAnsi(Lines(panel.View())[0]); }

  ModelProcessInfo panel;
  std::vector<std::pair<utils::ProcessIdentity, std::string>> sent;
};

TEST(ProcessKeys, OrderKeysAndTheTitleThatNamesTheOrder) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<int> pids;
    std::string title;  // found in the first title line; "" for the plain title
  } cases[] = {
      {{}, {101, 102, 103, 104}, ""},
      {{"M"}, {102, 104, 103, 101}, "sorted by DCU-MEM, largest first"},
      {{"P"}, {103, 102, 104, 101}, "sorted by %CPU, largest first"},
      {{"P", "I"}, {101, 104, 102, 103}, "sorted by %CPU, smallest first"},
      // Equal times keep the device, then the tool's order.
      {{"T"}, {101, 102, 103, 104}, "sorted by TIME, largest first"},
      {{">"}, {101, 102, 103, 104}, "sorted by PID, smallest first"},
      {{">", ">"}, {101, 103, 102, 104}, "sorted by USER, smallest first"},
      {{">", ">", "<"}, {101, 102, 103, 104}, "sorted by PID"},
      {{"<"}, {101, 102, 103, 104}, ""},  // the first column is as far left as it goes
      {{"I"}, {103, 104, 101, 102}, "sorted by DCU, largest first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    Fixture f;
    f.Keys(c.keys);
    EXPECT_EQ(f.Pids(), c.pids);
    if (c.title.empty()) {
      EXPECT_EQ(f.Title().find("sorted"), std::string::npos) << f.Title();
    } else {
      EXPECT_NE(f.Title().find(c.title), std::string::npos) << f.Title();
    }
  }
}

// The typed text is matched against the user as well as the command, in either case: "bob" finds
// pid 102, whose command is "bench --all", and "EVAL" finds "python eval.py". The user list is all
// users, alice, bob, carol, so one step down is alice. Opened again it starts on the user in
// force, which is why a bare enter keeps alice.
TEST(ProcessKeys, FilterAndUserPickWithTheCountShown) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<int> pids;
    std::string title;
  } cases[] = {
      {{"/", "p", "y", "t", "h", "enter"}, {101, 103}, "filter \"pyth\" 2 of 4"},
      {{"/", "E", "V", "A", "L"}, {103}, "filter: EVAL_"},  // live, while it is typed
      {{"/", "x", "backspace", "b", "o", "b", "enter"}, {102}, "1 of 4"},
      {{"/", "q", "1", "enter"}, {}, "filter \"q1\" 0 of 4"},  // q and 1 are text here
      {{"/", "p", "y", "esc"}, {101, 102, 103, 104}, ""},
      {{"/", "p", "y", "enter", "esc"}, {101, 102, 103, 104}, ""},
      {{"u", "down", "enter"}, {101, 103}, "user alice 2 of 4"},
      {{"u", "end", "enter"}, {104}, "user carol 1 of 4"},
      {{"u", "end", "esc"}, {101, 102, 103, 104}, ""},
      {{"u", "down", "enter", "u", "enter"}, {101, 103}, "user alice"},
      {{"u", "down", "enter", "u", "home", "enter"}, {101, 102, 103, 104}, ""},
      {{"u", "down", "enter", "/", "e", "v", "enter"}, {103}, "filter \"ev\" user alice 1 of 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.keys));
    Fixture f;
    f.Keys(c.keys);
    EXPECT_EQ(f.Pids(), c.pids);
    const bool stillTyping = c.keys.back() != "enter" && c.keys.back() != "esc";
    EXPECT_EQ(f.panel.Captures(), stillTyping);
    if (c.title.empty()) {
      EXPECT_EQ(f.Title().find("of 4"), std::string::npos) << f.Title();
    } else {
      EXPECT_NE(f.Title().find(c.title), std::string::npos) << f.Title();
    }
  }
}

// Four processes are listed and none passes, so the text must be this one and not the one for a
// host without processes.
TEST(ProcessKeys, NoMatchSaysSo) {
  Fixture f;
  f.Keys({"/", "z", "z", "enter"});
  EXPECT_NE(f.panel.View().find("No process matches the filter"), std::string::npos);
}

TEST(ProcessKeys, TheUserListNamesEveryUserOnce) {
  Fixture f;
  f.Keys({"u"});
  ASSERT_TRUE(f.panel.Box());
  const std::string box = style::StripAnsi(*f.panel.Box());
  for (const char* u : {"all users", "alice", "bob", "carol"})
    EXPECT_NE(box.find(u), std::string::npos) << u << "\n" << box;
  // alice owns two processes, so a list that kept duplicates would name her twice.
  EXPECT_EQ(box.find("alice", box.find("alice") + 1), std::string::npos) << box;
}

// The selection stays on its process when the order changes under it.
TEST(ProcessKeys, TheSelectionFollowsItsProcess) {
  Fixture f;
  EXPECT_EQ(f.panel.Selected(), nullptr);
  f.Keys({"down"});
  ASSERT_NE(f.panel.Selected(), nullptr);
  EXPECT_EQ(f.panel.Selected()->Pid(), 101) << "the first key picks the top row";
  f.Keys({"down", "down"});
  EXPECT_EQ(f.panel.Selected()->Pid(), 103);
  f.Keys({"M"});
  EXPECT_EQ(f.panel.Selected()->Pid(), 103);
  // In this order 101 is last and 102 first; down and up at the ends stay put and do not wrap.
  f.Keys({"end", "down"});
  EXPECT_EQ(f.panel.Selected()->Pid(), 101);
  f.Keys({"home", "up"});
  EXPECT_EQ(f.panel.Selected()->Pid(), 102);
  // The selected row alone is drawn reversed.
  int reversed = 0;
  // The sort column's title is reversed too, so the pid is needed to pick out the row.
  for (const auto& line : Lines(f.panel.View()))
    if (line.find("\x1b[7m") != std::string::npos && line.find(" 102 ") != std::string::npos)
      ++reversed;
  EXPECT_EQ(reversed, 1);
}

TEST(ProcessKeys, WithoutAttributesTheSelectedRowIsMarked) {
  Fixture f;
  // The sort by memory also highlights a column title, so the search for the escape covers both
  // the title and the row.
  f.Keys({"down", "down", "M"});
  f.panel.SetColorProfile(style::Profile::None);
  const std::string view = f.panel.View();
  EXPECT_EQ(view.find("\x1b[7m"), std::string::npos) << view;
  int marked = 0;
  for (const auto& line : Lines(view)) {
    if (line.starts_with("│>")) {
      ++marked;
      EXPECT_NE(line.find(" 102 "), std::string::npos) << line;
    }
  }
  EXPECT_EQ(marked, 1) << view;
}

// Enter on a signal only asks for confirmation; y sends. While the box is open it takes the keys,
// so the down that moves to KILL leaves pid 102 selected. After the result is shown, x closes the
// box, and n at the second confirmation sends nothing, so the count stays at 1.
TEST(ProcessKeys, KillGoesToTheSelectedProcessAfterTheConfirmation) {
  Fixture f;
  f.Keys({"k"});
  EXPECT_FALSE(f.panel.Box()) << "no box without a selected row";
  EXPECT_NE(f.Title().find("select a process first"), std::string::npos) << f.Title();
  f.Keys({"down", "down", "k"});
  ASSERT_TRUE(f.panel.Box());
  EXPECT_NE(f.panel.Box()->find("bench --all"), std::string::npos);
  f.Keys({"down", "enter"});
  EXPECT_NE(f.panel.Box()->find("Send KILL to pid 102?"), std::string::npos) << *f.panel.Box();
  EXPECT_TRUE(f.sent.empty());
  f.Keys({"y"});
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].first, (utils::ProcessIdentity{102, 1102}));
  EXPECT_EQ(f.sent[0].second, "KILL");
  EXPECT_NE(f.panel.Box()->find("pid 102: already gone"), std::string::npos) << *f.panel.Box();
  f.Keys({"x"});
  EXPECT_FALSE(f.panel.Box());
  f.Keys({"f9", "enter", "n"});
  EXPECT_FALSE(f.panel.Box());
  EXPECT_EQ(f.sent.size(), 1u) << "refused";
}

// At 94 columns the workload gets (94 - 60 - 2) / 2 = 16, its least width, and the command 32 - 17
// = 15. At 120 it gets 29, too few to show the 36-character UID of pid 103 whole. Every line must
// still be exactly as wide as the panel, the selected one included.
TEST(ProcessKeys, TheWorkloadColumnMatchesTheGoldenScreens) {
  for (int64_t width : {94, 120}) {
    SCOPED_TRACE(width);
    Fixture f(width);
    f.Keys({"c", "down"});
    const std::string view = f.panel.View();
    testutil::ExpectGoldenScreen("process_workload_" + std::to_string(width) + ".txt", view);
    for (const auto& line : Lines(view)) EXPECT_EQ(style::Width(line), width) << line;
    f.Keys({"c"});
    EXPECT_EQ(style::StripAnsi(f.panel.View()).find("ctr:"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestu::tui
