// The refresh cycle of the root model against a stand-in device tool that logs every call.

#include "cmd/kestu/tui/main.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
  // 59, 60 and 61 surround the first full refresh, and 120 shows that it recurs.
  const Case cases[] = {{1, false}, {59, false}, {60, true}, {61, false}, {120, true}};
  ModelMsg msg;
  for (const auto& c : cases) {
    // Clears the log between cases, so each count covers a single tick.
    SetUp();
    updateModelInfo(msg, c.index, Clock::now());
    EXPECT_EQ(msg.index, c.index);
    EXPECT_EQ(Calls("-a"), c.full ? 1 : 0) << c.index;
    EXPECT_EQ(Calls("--showecc"), c.full ? 1 : 0) << c.index;
    // These three queries run on every tick, full or not.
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

}  // namespace
}  // namespace kestu::tui
