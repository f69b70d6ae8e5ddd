// The program's life from start to end: the first screen, the keys that quit and those that
// don't, the starts that cannot go on, and a terminal that is always given back.

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 50;

TEST(Spine, HeaderShowsVersionsInTheAlternateScreenAndTicks) {
  Tmux t;
  t.Start(KestuCommand({{"HYSMI_SIM_DEVICES", "2"}}), kWidth, kHeight);
  ASSERT_TRUE(t.WaitForText("kestu: 1.0.0")) << t.Text();
  EXPECT_TRUE(t.AlternateScreen());
  const std::string screen = t.Text();
  EXPECT_NE(screen.find("(Press h for help or q for quit)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Driver Version: "), std::string::npos) << screen;
  EXPECT_NE(screen.find("SMI Version: "), std::string::npos) << screen;

  const std::string firstTime = HeaderClock(screen);
  ASSERT_NE(firstTime, "") << screen;
  ASSERT_TRUE(t.WaitFor([&](const std::string& s) {
    const std::string now = HeaderClock(s);
    return !now.empty() && now != firstTime;
  })) << "the clock did not move";
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

TEST(Spine, QuitKeysEndWithStatusZeroAndRestoreTheTerminal) {
  for (const std::string key : {"q", "C-c"}) {
    Tmux t;
    t.Start(KestuCommand(), kWidth, kHeight);
    ASSERT_TRUE(t.WaitForText("kestu: 1.0.0")) << key << "\n" << t.Text();
    t.SendKeys({key});
    EXPECT_EQ(t.WaitForExit(), 0) << key;
    EXPECT_TRUE(t.TerminalRestored()) << key << "\n" << t.SttyAfterExit();
  }
}

TEST(Spine, OtherKeysDoNothing) {
  Tmux t;
  t.Start(KestuCommand(), kWidth, kHeight);
  ASSERT_TRUE(t.WaitForText("kestu: 1.0.0")) << t.Text();
  t.SendKeys({"Q", "x", "Enter", "Up"});
  // Two ticks later the program still draws.
  const std::string before = t.Text();
  ASSERT_TRUE(t.WaitFor([&](const std::string& s) { return s != before; }, 5s));
  EXPECT_TRUE(t.AlternateScreen());
  EXPECT_EQ(t.Text().find("exit="), std::string::npos);
  t.SendKeys({"q"});
  EXPECT_EQ(t.WaitForExit(), 0);
}

// A start that cannot go on ends with status 1 and one logged line on the normal screen, after
// the alternate screen is gone, saying what is wrong and what to do.
TEST(Spine, StartThatCannotGoOnSaysWhyAndEndsWithStatusOne) {
  TempDir empty;
  struct Case {
    std::map<std::string, std::string> env;
    int width;
    std::string says;
  };
  const Case cases[] = {
      {{{"PATH", empty.path()}},
       kWidth,
       "hy-smi was not found on PATH: kestu reads the DCUs through it, so add the directory that "
       "holds the DCU driver's hy-smi to PATH and start kestu again"},
      {{},
       93,
       "kestu needs a terminal at least 94 columns wide (102 to show the device table whole), "
       "this one has 93: widen the window and start kestu again"},
      {{{"HOST_PROC", empty.path()}}, kWidth, "cannot read the host statistics ("},
  };
  const RE2 stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    Tmux t;
    t.Start(KestuCommand(c.env), c.width, kHeight);
    EXPECT_EQ(t.WaitForExit(), 1) << t.Text();
    EXPECT_TRUE(t.TerminalRestored());
    const auto lines = t.UnwrappedScreen();
    ASSERT_GE(lines.size(), 2u) << t.Text();
    re2::StringPiece rest(lines[0]);
    EXPECT_TRUE(RE2::Consume(&rest, stamp)) << lines[0];
    EXPECT_EQ(std::string(rest).substr(0, c.says.size()), c.says);
    EXPECT_EQ(lines[1], "exit=1");
  }
}

// hy-smi on PATH without any execute bit: kestu names the file and says it is not executable,
// rather than calling it missing.
TEST(Spine, AToolThatIsNotExecutableIsNamedSo) {
  TempDir tools;
  const std::string tool = tools.Write("hy-smi", "#!/bin/sh\n", 0644);
  Tmux t;
  t.Start(KestuCommand({{"PATH", tools.path() + ":/usr/bin:/bin"}}), kWidth, kHeight);
  EXPECT_EQ(t.WaitForExit(), 1) << t.Text();
  const auto lines = t.UnwrappedScreen();
  ASSERT_FALSE(lines.empty()) << t.Text();
  EXPECT_NE(lines[0].find(tool + " is not executable: kestu runs it to read the DCUs"),
            std::string::npos)
      << lines[0];
}

// hy-smi on PATH, but not for this user (mode 0700, the tool kept for its owner or a group):
// kestu says that it may not run it, not that it is missing.
TEST(Spine, AToolThisUserMayNotRunIsNamedSo) {
  TempDir tools;
  ASSERT_EQ(::chmod(tools.path().c_str(), 0755), 0);
  // Root may run any file with an execute bit, so root runs kestu as nobody; another user
  // is the file's owner, and may not run a file that only its group may.
  const bool root = ::geteuid() == 0;
  const std::string tool = tools.Write("hy-smi", "#!/bin/sh\n", root ? 0700 : 0010);
  const std::string command = KestuCommand({{"PATH", tools.path() + ":/usr/bin:/bin"}});
  Tmux t;
  t.Start(root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " + command : command, kWidth,
          kHeight);
  EXPECT_EQ(t.WaitForExit(), 1) << t.Text();
  EXPECT_TRUE(t.TerminalRestored());
  const auto lines = t.UnwrappedScreen();
  ASSERT_FALSE(lines.empty()) << t.Text();
  EXPECT_NE(lines[0].find("the hy-smi version query failed (exec: \"hy-smi\": " + tool +
                          ": permission denied): check that"),
            std::string::npos)
      << lines[0];
}

// Without a terminal there is no screen to draw: kestu says so and how to get one snapshot.
TEST(Spine, OutputToAFileSaysAScreenNeedsATerminal) {
  auto result = e2e::Run({"sh", "-c", KestuCommand() + " > /dev/null"});
  EXPECT_EQ(result.status, 1);
  const RE2 line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d kestu needs a terminal: [^\n]*kestu --once\n)",
                 RE2::Quiet);
  EXPECT_TRUE(RE2::FullMatch(result.out, line)) << result.out;
}

// The arguments: help and version print and end with status 0, anything else names itself in
// one line and ends with status 2. None of them starts the screen.
TEST(Spine, ArgumentsHelpVersionAndUnknown) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first;  // the output's first line
  };
  const Case cases[] = {
      {{"--help"},
       0,
       "usage: kestu [--interval=SECONDS] [--once [--width=N] | --json] [-h | --help]"},
      {{"-h"}, 0, "usage: kestu [--interval=SECONDS] [--once [--width=N] | --json] [-h | --help]"},
      {{"--version"}, 0, "kestu 1.0.0"},
      {{"-V"}, 0, "kestu 1.0.0"},
      {{"--frobnicate"},
       2,
       "kestu: unknown argument \"--frobnicate\" (kestu --help lists the arguments)"},
      {{"-h", "extra"}, 2, "kestu: unknown argument \"extra\" (kestu --help lists the arguments)"},
      {{"\x1b[2J"}, 2, "kestu: unknown argument \"?[2J\" (kestu --help lists the arguments)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KestuPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = e2e::Run(argv);
    EXPECT_EQ(result.status, c.status) << c.first;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.first);
    if (c.status == 2) {
      EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1);
    }
  }
}

TEST(Spine, SignalsFromOutsideRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    Tmux t;
    t.Start(KestuCommand(), kWidth, kHeight);
    ASSERT_TRUE(t.WaitForText("kestu: 1.0.0")) << t.Text();
    // The pane's shell has one child, kestu (env execs it).
    e2e::Run({"pkill", "--signal", std::to_string(sig), "-P", std::to_string(t.PanePid())});
    auto status = t.WaitForExit();
    ASSERT_TRUE(status.has_value()) << sig << "\n" << t.Text();
    EXPECT_EQ(*status, 128 + sig);
    EXPECT_TRUE(t.TerminalRestored()) << sig << "\n" << t.SttyAfterExit();
  }
}

}  // namespace
}  // namespace e2e
