// A screen of a few rows shows the first rows of the whole view: the panels below are left out
// of the text the renderer gets, and what it draws must not change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/kestu/backend/main.h"
#include "cmd/kestu/backend/testing.h"
#include "cmd/kestu/tui/main.h"
#include "cmd/kestu/tui/process.h"
#include "cmd/kestu/tui/testutil.h"
#include "lib/term/frame.h"

namespace kestu::tui {
namespace {

// The lines a screen of `rows` rows shows, as the renderer takes them from a view.
std::vector<std::string> Shown(const std::string& view, int rows) {
  return term::FrameLines(view, 0, rows);
}

int LineCount(const std::string& view) {
  return static_cast<int>(term::FrameLines(view, 0, 0).size());
}

void ExpectSameRows(const term::Model& model, const std::string& name) {
  const std::string whole = model.View();
  EXPECT_EQ(model.ViewTop(0), whole) << name;
  for (int rows = 1; rows <= LineCount(whole) + 2; ++rows) {
    EXPECT_EQ(Shown(model.ViewTop(rows), rows), Shown(whole, rows)) << name << ", rows " << rows;
  }
}

backend::DCUProcessInfo Row(int64_t dcu, int32_t pid) {
  return backend::testing::Row(dcu, pid, 1536, 3,
                               sources::ProcessFacts{.user = "alice",
                                                     .cpuPercent = 1.5,
                                                     .memoryPercent = 0.5f,
                                                     .cpuSeconds = 7,
                                                     .commandLine = "job"});
}

TEST(ViewTop, ProcessTableCutAtTheRow) {
  const std::map<int64_t, std::vector<backend::DCUProcessInfo>> cases[] = {
      {},
      {{0, {Row(0, 10)}}},
      {{0, {Row(0, 10), Row(0, 11)}}, {1, {}}, {3, {Row(3, 12), Row(3, 13), Row(3, 14)}}},
  };
  for (const auto& lists : cases) {
    ModelProcessInfo panel(120);
    panel.initTexts("alice", "node");
    ModelMsg msg;
    msg.DCUPidInfo = lists;
    panel.Update(term::Msg(&msg));
    ExpectSameRows(panel, std::to_string(lists.size()) + " devices");
  }
}

// The whole screen against the simulated device tool: every panel in turn is cut, with the
// help view open and closed.
TEST(ViewTop, ScreenCutAtEveryRow) {
  testutil::UseSimulator("3", "5", /*still=*/false);
  for (int64_t width : {94, 120}) {
    auto model = NewModelMain(width, 40);
    model->StartNow();
    model->TickNow(Clock::now());
    ExpectSameRows(*model, "width " + std::to_string(width));
    model->Update(term::KeyMsg{"h"});
    ExpectSameRows(*model, "help, width " + std::to_string(width));
  }
}

}  // namespace
}  // namespace kestu::tui
