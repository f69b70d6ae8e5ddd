// The device table's highlighted device, which Tab and the arrows move and Enter opens.

#include <gtest/gtest.h>

#include "cmd/kestu/tui/dcuinfo.h"
#include "cmd/kestu/tui/snapshot.h"
#include "cmd/kestu/tui/testutil.h"
#include "cmd/kestu/tui/utils.h"

namespace kestu::tui {
namespace {

using testutil::Lines;

struct Fixture {
  Fixture() : panel(120, 40) {
    Init();
    panel.Init();
    ModelMsg msg;
    // Ids with a gap: the steps go from device to device, not from number to number.
    for (int64_t id : {0, 1, 3}) msg.DCUInfo[id] = testutil::Device(id, 1024, 10);
    panel.Update(term::Msg(&msg));
  }
  ModelDCUInfo panel;
};

TEST(DeviceHighlight, StepsFromDeviceToDeviceAndStopsAtTheEnds) {
  Fixture f;
  const struct {
    std::optional<int64_t> from;
    int step;
    int64_t want;
  } cases[] = {
      {std::nullopt, 0, 0}, {std::nullopt, 1, 0}, {0, 1, 1},   {1, 1, 3}, {3, 1, 3},
      {3, -1, 1},           {0, -1, 0},           {1, 100, 3},
  };
  // Steps count positions in {0, 1, 3}: from id 1, +1 reaches position 2, id 3, and +100 is
  // clamped there too. With no highlight the step is ignored, so 0 and 1 both give the first id.
  for (const auto& c : cases) {
    f.panel.Highlight(c.from);
    EXPECT_EQ(f.panel.StepDevice(c.step), c.want) << c.from.value_or(-1) << " " << c.step;
  }
  // This panel never gets a snapshot, so its table is empty and there is no id to return.
  ModelDCUInfo empty(120, 40);
  EXPECT_EQ(empty.StepDevice(1), std::nullopt);
}

TEST(DeviceHighlight, OnlyTheHighlightedIdCellIsReversed) {
  Fixture f;
  f.panel.Highlight(3);
  for (const std::string& view :
       {f.panel.ViewFull(Below::Plain), f.panel.ViewCompact(Below::Plain)}) {
    int reversed = 0;
    for (const auto& line : Lines(view)) {
      if (line.find("\x1b[7m") == std::string::npos) continue;
      ++reversed;
      // The id is padded to four columns before it is reversed, so the trailing spaces belong to
      // the highlight.
      EXPECT_NE(line.find("\x1b[7m3   "), std::string::npos) << line;
      EXPECT_EQ(style::Width(line), style::Width(Lines(view)[1])) << line;
    }
    EXPECT_EQ(reversed, 1) << view;
  }
  // The id cell reads the profile at each drawing, so no second Init is needed here. The > takes
  // the place of the space before the id, which keeps the columns aligned.
  f.panel.SetColorProfile(style::Profile::None);
  EXPECT_NE(f.panel.ViewFull(Below::Plain).find("│>3   "), std::string::npos);
  f.panel.Highlight(std::nullopt);
  EXPECT_EQ(f.panel.ViewFull(Below::Plain).find("\x1b[7m"), std::string::npos);
}

}  // namespace
}  // namespace kestu::tui
