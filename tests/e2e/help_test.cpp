// The help view: "h", "?" or F1 lays it over the screen, any of them or escape takes it away, the
// quit keys still quit from it, and the refresh goes on underneath.

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr const char* kHelpLine = "close this help";

bool HelpShown(const std::string& s) { return s.find(kHelpLine) != std::string::npos; }

TEST(Help, OpensAndClosesOverTheScreen) {
  const std::pair<std::string, std::string> keys[] = {
      {"h", "h"}, {"h", "Escape"}, {"?", "?"}, {"F1", "Escape"}};
  for (const auto& [opener, closer] : keys) {
    SCOPED_TRACE(opener + " " + closer);
    Tmux t;
    t.Start(KestuCommand(), 120, 60);
    ASSERT_TRUE(t.WaitForText(" Processes:")) << t.Text();
    t.SendKeys({opener});
    ASSERT_TRUE(t.WaitFor(HelpShown)) << t.Text();
    EXPECT_TRUE(t.WaitForText("CPU use, under the load averages, last 154s")) << t.Text();
    EXPECT_TRUE(t.WaitForText("mean utilisation of all DCUs, last 80s")) << t.Text();

    // The clock in the header keeps moving while the help is open.
    const std::string firstTime = HeaderClock(t.Text());
    ASSERT_NE(firstTime, "") << t.Text();
    EXPECT_TRUE(t.WaitFor([&](const std::string& s) {
      const std::string now = HeaderClock(s);
      return !now.empty() && now != firstTime && HelpShown(s);
    })) << t.Text();

    t.SendKeys({closer});
    EXPECT_TRUE(t.WaitFor([](const std::string& s) { return !HelpShown(s); })) << closer;
    t.SendKeys({"q"});
    EXPECT_EQ(t.WaitForExit(), 0);
  }
}

TEST(Help, QuitKeysStillQuitFromIt) {
  for (const std::string key : {"q", "C-c"}) {
    Tmux t;
    t.Start(KestuCommand(), 120, 60);
    ASSERT_TRUE(t.WaitForText(" Processes:")) << t.Text();
    t.SendKeys({"h"});
    ASSERT_TRUE(t.WaitFor(HelpShown)) << t.Text();
    t.SendKeys({key});
    EXPECT_EQ(t.WaitForExit(), 0) << key;
    EXPECT_TRUE(t.TerminalRestored());
  }
}

}  // namespace
}  // namespace e2e
