/*
 * Tests the kill box through its keys, with a sender that records requests instead of signalling
 * anything. Fixture joins the box to that record, so a test can feed keys and then see what was
 * sent, whether the box stayed open and what it shows. The last test covers Chooser, the list in
 * which the signal is picked.
 */
#include "cmd/kestu/tui/kill.h"

#include <gtest/gtest.h>

#include "cmd/kestu/tui/testutil.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

struct Sent {
  utils::ProcessIdentity target;
  std::string signal;
};

// A box on pid 4242 whose sender records what it was asked to send and answers `answer`.
struct Fixture {
  explicit Fixture(std::optional<uint64_t> startTicks = 777,
                   utils::KillResult answer = {utils::KillOutcome::kSent, "sent"})
      : box({4242, startTicks, "python train.py --epochs=3"},
            [this, answer](const utils::ProcessIdentity& t, const utils::SignalChoice& s) {
              // The lambda writes through this, so a Fixture must stay where it was built; a
              // copy's box would still record into the first one.
              sent.push_back({t, std::string(s.name)});
              return answer;
            }) {}
  // Feeds the keys; whether the box was still open after the last.
  bool Keys(const std::vector<std::string>& keys) {
    bool open = true;
    // Every key is fed, even after one that closes the box, and only the last answer is returned.
    for (const auto& k : keys) open = box.Key(k);
    return open;
  }
  // Declared before box, so it exists before the sender can run and is destroyed after it.
  std::vector<Sent> sent;
  KillBox box;
};

TEST(KillBox, SendsOnlyAfterTheConfirmation) {
  // `open` is the answer to the last key. After a y it is true, since the box still shows the
  // outcome; one more key, as in the last case, closes it.
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    bool open;
    std::optional<std::string> signal;  // what was sent, if anything
  } cases[] = {
      {"TERM is the default", {"enter", "y"}, true, "TERM"},
      {"the arrows choose", {"down", "enter", "y"}, true, "KILL"},
      {"to the last and no further", {"end", "down", "enter", "y"}, true, "USR2"},
      {"back up to the first", {"down", "down", "home", "up", "enter", "Y"}, true, "TERM"},
      {"Enter alone sends nothing", {"enter"}, true, std::nullopt},
      {"n refuses", {"enter", "n"}, false, std::nullopt},
      {"any other key refuses", {"down", "enter", "enter"}, false, std::nullopt},
      {"esc refuses", {"enter", "esc"}, false, std::nullopt},
      {"esc before choosing", {"esc"}, false, std::nullopt},
      {"q before choosing", {"q"}, false, std::nullopt},
      {"y before choosing is no confirmation", {"y", "esc"}, false, std::nullopt},
      {"the box closes after the outcome", {"enter", "y", "x"}, false, "TERM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new box for each case, so that neither the stage nor the record carries over.
    Fixture f;
    EXPECT_EQ(f.Keys(c.keys), c.open);
    if (!c.signal) {
      EXPECT_TRUE(f.sent.empty());
      continue;
    }
    // Exactly one request: a repeated send would fail here, and the lines below may then index the
    // first entry.
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].signal, *c.signal);
    EXPECT_EQ(f.sent[0].target, (utils::ProcessIdentity{4242, 777}));
  }
}

TEST(KillBox, NamesThePidAndCommandAndShowsTheOutcome) {
  Fixture f(777, {utils::KillOutcome::kNotPermitted, "not permitted"});
  // Draws afresh at each call, so every check sees the stage the keys before it led to.
  const auto view = [&] { return f.box.View(94); };
  EXPECT_NE(view().find("python train.py --epochs=3"), std::string::npos);
  EXPECT_NE(view().find("TERM"), std::string::npos);
  f.Keys({"down", "enter"});
  EXPECT_NE(view().find("Send KILL to pid 4242?"), std::string::npos) << view();
  EXPECT_NE(view().find("python train.py --epochs=3"), std::string::npos);
  f.Keys({"y"});
  EXPECT_EQ(f.box.stage(), KillBox::Stage::kDone);
  EXPECT_NE(view().find("pid 4242: not permitted"), std::string::npos) << view();
  for (const auto& line : testutil::Lines(view()))
    EXPECT_EQ(style::Width(line), style::Width(view())) << line;
}

// The start time is what tells the listed process from a later one under its pid.
TEST(KillBox, AProcessWithoutAStartTimeIsNotSignalled) {
  Fixture f(std::nullopt);
  // Still open after y: the box moves on to its last stage to explain the refusal, though the
  // sender was not called.
  EXPECT_TRUE(f.Keys({"enter", "y"}));
  EXPECT_TRUE(f.sent.empty());
  ASSERT_TRUE(f.box.Result());
  EXPECT_EQ(f.box.Result()->outcome, utils::KillOutcome::kFailed);
}

TEST(Chooser, KeepsTheHighlightInViewAndInRange) {
  std::vector<std::string> items;
  for (int i = 0; i < 30; ++i) items.push_back("user" + std::to_string(i));
  Chooser c(items);
  // KillBox::Key depends on this false to learn that a key is not the list's and to handle it
  // itself.
  EXPECT_FALSE(c.Move("x"));
  EXPECT_TRUE(c.Move("pgdown"));
  EXPECT_EQ(c.SelectedItem(), "user10");
  // Item 10 lies beyond the first five, so the window has to scroll; the highlight ends up on its
  // last line.
  const auto lines = c.Lines(5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines.back().find("user10"), std::string::npos) << "the highlighted item is shown";
  // The escape sequence turns on reverse video, which marks the highlighted line.
  EXPECT_NE(lines.back().find("\x1b[7m"), std::string::npos) << "and reversed";
  c.Move("end");
  c.Move("down");
  EXPECT_EQ(c.Selected(), 29u);
  // In steps of ten, 29 goes to 19 and 9, and the third page up stops at 0 instead of passing the
  // start.
  c.Move("pgup");
  c.Move("pgup");
  c.Move("pgup");
  EXPECT_EQ(c.Selected(), 0u);
  EXPECT_EQ(Chooser({}).Lines(3).size(), 1u) << "an empty list still draws";
}

}  // namespace
}  // namespace kestu::tui
