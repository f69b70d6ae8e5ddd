// The refresh cycle of the root model against a stand-in device tool that logs every call.

#include "cmd/kestu/tui/main.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/tui/utils.h"
#include "gpu/hysmi.h"
#include "kestu/version.h"
#include "tests/support/tempdir.h"
#include "utils/init.h"

namespace kestu::tui {
namespace {

class RefreshCycle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testsupport::TempDir;
    ASSERT_FALSE(dir_->path().empty());
    dir_->Write("hy-smi",
                "#!/bin/sh\n"
                "echo \"args: $*\" >> \"" +
                    dir_->path() +
                    "/log\"\n"
                    "case \"$1\" in --version) echo 'version 9.9 (stand-in)';; esac\n",
                0755);
    setenv("PATH", (dir_->path() + ":/usr/bin:/bin").c_str(), 1);
    setenv("DOCKER_HOST", "unix:///nonexistent/kestu-test.sock", 1);
    utils::Init();
    gpu::Init();
    backend::Init();
    Init();
  }
  static void TearDownTestSuite() { delete dir_; }
  // Removing a log that does not exist yet is no error; the script's >> creates it again.
  void SetUp() override { std::filesystem::remove(dir_->path() + "/log"); }

  static int Calls(const std::string& args) {
    std::ifstream in(dir_->path() + "/log");
    int n = 0;
    // The whole line must match, so "-a" does not count other options and an empty `args` counts
    // only runs without arguments.
    for (std::string line; std::getline(in, line);) n += (line == "args: " + args);
    return n;
  }

  static testsupport::TempDir* dir_;
};

testsupport::TempDir* RefreshCycle::dir_ = nullptr;

TEST_F(RefreshCycle, EverySixtiethTickIsFull) {
  struct Case {
    uint64_t index;
    bool full;
  };
  const Case cases[] = {{1, false}, {59, false}, {60, true}, {61, false}, {120, true}};
  ModelMsg msg;
  for (const auto& c : cases) {
    SetUp();
    updateModelInfo(msg, c.index, backend::Refresh(fullRefresh(c.index)));
    EXPECT_EQ(msg.index, c.index);
    EXPECT_EQ(Calls("-a"), c.full ? 1 : 0) << c.index;
    EXPECT_EQ(Calls("--showecc"), c.full ? 1 : 0) << c.index;
    EXPECT_EQ(Calls("--showmeminfo vram"), 1) << c.index;
    EXPECT_EQ(Calls(""), 1) << c.index;
    EXPECT_EQ(Calls("--showpids"), 1) << c.index;
  }
}

TEST_F(RefreshCycle, StartSnapshotIsFullAndCarriesTheVersions) {
  ModelMsg msg;
  // An empty result means that both the version query and the host statistics succeeded.
  EXPECT_EQ(initModelInfo(msg), std::nullopt);
  EXPECT_EQ(msg.MyVersion, "1.0.0");
  EXPECT_EQ(msg.MyVersion, kVersion) << "the version generated from project(VERSION)";
  EXPECT_EQ(msg.index, 0u);
  ASSERT_TRUE(msg.Version);
  EXPECT_EQ(msg.Version->SMIVersion, "9.9");
  EXPECT_EQ(Calls("-a"), 1);
  EXPECT_EQ(Calls("--showecc"), 1);
}

// Without the versions kestu cannot start: a failed version query ends the other runs of the
// start at once instead of waiting for their time-out, and they are gone when it returns.
TEST_F(RefreshCycle, AFailedVersionQueryEndsTheOtherRunsAtOnce) {
  testsupport::TempDir tools;
  tools.Write("hy-smi",
              "#!/bin/sh\n"
              "case \"$1\" in --version) echo 'no device' >&2; exit 1;; esac\n"
              "echo $$ >> '" +
                  tools.path() +
                  "/hung'\n"
                  "exec sleep 600\n",
              0755);
  testsupport::ScopedEnv path("PATH", tools.path() + ":/usr/bin:/bin");
  ModelMsg msg;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(initModelInfo(msg), "exit status 1: no device");
  // Well inside the 10 s that each hung run would otherwise be given.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(msg.Version);
  std::istringstream hung(tools.Read("hung"));
  for (int pid = 0; hung >> pid;) EXPECT_NE(::kill(pid, 0), 0) << pid << " still runs";
}

// A start that fails draws nothing but its message, which waits for after the screen.
TEST_F(RefreshCycle, AFailedStartDrawsNothing) {
  auto model = NewModelMain(120, 40);
  auto cmd = model->Update(StartedMsg{nullptr, "the hy-smi version query failed", {}});
  ASSERT_TRUE(cmd);
  term::Msg quit = cmd();
  EXPECT_NE(std::any_cast<term::QuitMsg>(&quit), nullptr);
  EXPECT_EQ(model->View(), "");
  EXPECT_EQ(model->StartProblem(), "the hy-smi version query failed");
}

// The header's clock as View draws it.
std::string ClockText(Clock::time_point t) {
  const std::time_t secs = Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The commands of a batch command, or the command itself.
std::vector<term::Cmd> Commands(const term::Cmd& cmd, bool isBatch) {
  if (!isBatch) return {cmd};
  term::Msg msg = cmd();
  const auto* batch = std::any_cast<term::BatchMsg>(&msg);
  return batch != nullptr ? batch->cmds : std::vector<term::Cmd>{};
}

// A refresh still under way when the next ticks come: they draw the clock without it and start
// no second one; its result is drawn when it comes; the minute's full refresh it kept from
// starting is made by the next refresh.
TEST_F(RefreshCycle, TicksGoOnWhileARefreshIsUnderWay) {
  auto model = NewModelMain(120, 40);
  auto snapshot = std::make_shared<ModelMsg>();
  snapshot->MyVersion = "1.0.0";
  snapshot->t = Clock::now();
  model->Update(StartedMsg{snapshot, std::nullopt, {}});
  const auto t0 = std::chrono::floor<std::chrono::seconds>(Clock::now()) + std::chrono::hours(1);

  const auto first = Commands(model->Update(TickMsg{t0 + std::chrono::seconds(1)}), true);
  ASSERT_EQ(first.size(), 2u) << "the next tick and the refresh";
  for (int i = 2; i < 60; ++i) model->Update(TickMsg{t0 + std::chrono::seconds(i)});
  term::Msg next = model->Update(TickMsg{t0 + std::chrono::seconds(60)})();
  EXPECT_NE(model->View().find(ClockText(t0 + std::chrono::seconds(60))), std::string::npos);
  EXPECT_NE(std::any_cast<TickMsg>(&next), nullptr) << "a tick only, no second refresh";

  auto late = std::make_shared<backend::Refreshed>();
  sources::Device k100;
  k100.identity.series = "K100";
  late->devices.emplace(0, backend::DCUInfo(k100));
  model->Update(RefreshedMsg{1, late});
  EXPECT_NE(model->View().find("K100"), std::string::npos);

  const auto again = Commands(model->Update(TickMsg{t0 + std::chrono::seconds(61)}), true);
  ASSERT_EQ(again.size(), 2u);
  term::Msg refreshed = again[1]();
  ASSERT_NE(std::any_cast<RefreshedMsg>(&refreshed), nullptr);
  EXPECT_EQ(Calls("-a"), 1) << "the full refresh owed since tick 60";
}

// Whatever the interval, the full refresh comes about once a minute.
TEST(FullRefresh, OnceAMinuteAtAnyInterval) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds period;
    uint64_t index;
    bool full;
  } cases[] = {
      {milliseconds(1000), 60, true},  {milliseconds(1000), 30, false},
      {milliseconds(500), 60, false},  {milliseconds(500), 120, true},
      {milliseconds(2000), 30, true},  {milliseconds(2000), 60, true},
      {milliseconds(2000), 45, false}, {milliseconds(700), 86, true},
      {milliseconds(90000), 1, true},  {milliseconds(90000), 2, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fullRefresh(c.index, c.period), c.full) << c.period.count() << " " << c.index;
}

// Regression: a resize that came before the start snapshot read the snapshot's time.
TEST_F(RefreshCycle, AResizeBeforeTheStartSnapshot) {
  auto model = NewModelMain(120, 40);
  EXPECT_FALSE(model->Update(term::WindowSizeMsg{140, 50}));
}

TEST_F(RefreshCycle, KeysOtherThanQuitAndHelpDoNothing) {
  // Init is not called, so the model has no snapshot and the keys act on the empty panels.
  auto model = NewModelMain(120, 40);
  const std::string screen = model->View();
  // Key names are case-sensitive, so "Q" does not quit, and "esc" has no open help to close.
  for (const char* key : {"Q", "x", "esc", "up"}) {
    EXPECT_FALSE(model->Update(term::KeyMsg{key})) << key;
    EXPECT_EQ(model->View(), screen) << key;
  }
  // "h" opens the help view and starts nothing.
  EXPECT_FALSE(model->Update(term::KeyMsg{"h"}));
  EXPECT_NE(model->View(), screen);
  // Help is still open here, which shows that the quit keys work over it as well.
  for (const char* key : {"q", "ctrl+c"}) {
    auto cmd = model->Update(term::KeyMsg{key});
    ASSERT_TRUE(cmd) << key;
    term::Msg msg = cmd();
    EXPECT_NE(std::any_cast<term::QuitMsg>(&msg), nullptr) << key;
  }
}

// The help view, and the one line of a terminal too narrow, cover the table, so none of the
// table's keys may act beneath them: a filter or a box opened unseen took the help's own key
// and q, and a kill box confirmed unseen sent its signal.
TEST_F(RefreshCycle, TheTableTakesNoKeyWhileItIsCovered) {
  const struct {
    const char* name;
    term::Msg cover, uncover;
  } covers[] = {
      {"help", term::KeyMsg{"h"}, term::KeyMsg{"h"}},
      {"narrow", term::WindowSizeMsg{80, 40}, term::WindowSizeMsg{120, 40}},
  };
  for (const auto& c : covers) {
    for (const char* key : {"/", "u", "c"}) {
      SCOPED_TRACE(std::string(c.name) + " " + key);
      auto model = NewModelMain(120, 40);
      model->StartNow();
      const std::string screen = model->View();
      model->Update(c.cover);
      model->Update(term::KeyMsg{key});
      model->Update(c.uncover);
      EXPECT_EQ(model->View(), screen);
      auto cmd = model->Update(term::KeyMsg{"q"});
      ASSERT_TRUE(cmd);
      term::Msg msg = cmd();
      EXPECT_NE(std::any_cast<term::QuitMsg>(&msg), nullptr);
    }
  }
}

// Before the start snapshot there is no table on screen, so its keys do nothing: "/" typed on
// the waiting screen opened a filter that took the q after it.
TEST_F(RefreshCycle, QIsNoFilterTextBeforeTheStart) {
  auto model = NewModelMain(120, 40);
  model->Update(term::KeyMsg{"/"});
  auto cmd = model->Update(term::KeyMsg{"q"});
  ASSERT_TRUE(cmd);
  term::Msg msg = cmd();
  EXPECT_NE(std::any_cast<term::QuitMsg>(&msg), nullptr);
}

}  // namespace
}  // namespace kestu::tui
