// A device tool that fails, prints garbage or floods its output: kestu ends at start, saying how,
// only when the version query fails, and otherwise keeps drawing an intact screen.

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;

struct Case {
  std::string fault;  // HYSMI_SIM_FAULT
  // The run's error in the line kestu ends with at start; empty when kestu runs on.
  std::string endsWith = "";
};

void ExpectBehaviour(const Case& c) {
  SCOPED_TRACE(c.fault);
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_FAULT", c.fault}}), kWidth, 70);
  if (!c.endsWith.empty()) {
    EXPECT_EQ(t.WaitForExit(20s), 1) << t.Text();
    EXPECT_TRUE(t.TerminalRestored());
    const std::string says = "the hy-smi version query failed (" + c.endsWith +
                             "): check that \"hy-smi --version\" and \"hy-smi "
                             "--showdriverversion\" run on this host";
    const auto lines = t.UnwrappedScreen();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(says), std::string::npos) << lines[0];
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
      // The tool's own word on its failure is kept.
      {"version=exit", "exit status 1: hy-smi: simulated failure, exit status 1"},
      {"driver=exit:3", "exit status 3: hy-smi: simulated failure, exit status 3"},
      {"*=exit", "exit status 1: hy-smi: simulated failure, exit status 1"},
      {"all=exit"},
      {"status=exit"},
      {"pids=exit"},
      {"ecc=exit"},
      {"meminfo=exit"},
  };
  for (const auto& c : cases) ExpectBehaviour(c);
}

TEST(ToolFaults, Garbage) {
  const Case cases[] = {
      {"version=garbage"}, {"driver=garbage"}, {"all=garbage"},     {"status=garbage"},
      {"pids=garbage"},    {"ecc=garbage"},    {"meminfo=garbage"}, {"*=garbage"},
  };
  for (const auto& c : cases) ExpectBehaviour(c);
}

TEST(ToolFaults, EscapeSequencesInTexts) { ExpectBehaviour({"*=escape"}); }

TEST(ToolFaults, TenMegabytesOfOutput) {
  const Case cases[] = {
      {"all=huge"}, {"status=huge"}, {"pids=huge"}, {"ecc=huge"}, {"meminfo=huge"},
  };
  for (const auto& c : cases) ExpectBehaviour(c);
}

}  // namespace
}  // namespace e2e
