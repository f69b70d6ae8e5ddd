// A device tool that fails, prints garbage or floods its output: kestu ends at start only when
// the version query fails, and otherwise keeps drawing an intact screen.

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;

struct Case {
  std::string fault;  // HYSMI_SIM_FAULT
  bool endsAtStart;
};

void ExpectBehaviour(const Case& c) {
  SCOPED_TRACE(c.fault);
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_FAULT", c.fault}}), kWidth, 70);
  if (c.endsAtStart) {
    EXPECT_EQ(t.WaitForExit(20s), 0) << t.Text();
    EXPECT_TRUE(t.TerminalRestored());
    return;
  }
  ASSERT_TRUE(t.WaitForText(" Processes:", 20s)) << t.Text();
  // Two more ticks, each of them through the fault.
  const std::string first = t.Text();
  ASSERT_TRUE(t.WaitFor([&](const std::string& s) { return s != first; }, 20s)) << t.Text();
  EXPECT_TRUE(t.PanelsSettle(kWidth));
  EXPECT_NE(t.Text().find("kestu: 1.0.0"), std::string::npos) << t.Text();
  EXPECT_EQ(t.ScreenWithEscapes().find("\x1b[2J"), std::string::npos);
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(20s), 0);
  EXPECT_TRUE(t.TerminalRestored());
}

TEST(ToolFaults, NonZeroExit) {
  const Case cases[] = {
      {"version=exit", true},  {"driver=exit:3", true}, {"all=exit", false},
      {"status=exit", false},  {"pids=exit", false},    {"ecc=exit", false},
      {"meminfo=exit", false}, {"*=exit", true},
  };
  for (const auto& c : cases) ExpectBehaviour(c);
}

TEST(ToolFaults, Garbage) {
  const Case cases[] = {
      {"version=garbage", false}, {"driver=garbage", false}, {"all=garbage", false},
      {"status=garbage", false},  {"pids=garbage", false},   {"ecc=garbage", false},
      {"meminfo=garbage", false}, {"*=garbage", false},
  };
  for (const auto& c : cases) ExpectBehaviour(c);
}

TEST(ToolFaults, EscapeSequencesInTexts) { ExpectBehaviour({"*=escape", false}); }

TEST(ToolFaults, TenMegabytesOfOutput) {
  const Case cases[] = {
      {"all=huge", false}, {"status=huge", false},  {"pids=huge", false},
      {"ecc=huge", false}, {"meminfo=huge", false},
  };
  for (const auto& c : cases) ExpectBehaviour(c);
}

}  // namespace
}  // namespace e2e
