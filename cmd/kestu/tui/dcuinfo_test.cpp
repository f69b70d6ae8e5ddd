#include "cmd/kestu/tui/dcuinfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/kestu/tui/testutil.h"
#include "cmd/kestu/tui/utils.h"
#include "lib/style/style.h"

namespace kestu::tui {
namespace {

using testutil::Lines;

// The panel's device `id`: a little more memory in use and more busy with every id.
sources::Device Device(int64_t id) {
  return testutil::Device(id, 1234 * (id + 1), static_cast<float>(12.5 * id));
}

class DCUInfoTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { Init(); }

  static std::string ViewOf(int64_t width, const std::map<int64_t, backend::DCUInfo>& table) {
    ModelDCUInfo panel(width, 40);
    // The returned command is dropped, so callers pass 94 columns or more; below that Init returns
    // before it builds the bar.
    panel.Init();
    ModelMsg msg;
    msg.DCUInfo = table;
    // The message holds only a pointer, so msg has to live through this call; View then reads the
    // panel's own copy.
    panel.Update(term::Msg(&msg));
    return panel.View();
  }

  static std::map<int64_t, backend::DCUInfo> Devices(int n) {
    std::map<int64_t, backend::DCUInfo> table;
    for (int i = 0; i < n; ++i) table[i] = Device(i);
    return table;
  }

  // The two lines of the one device block of a table holding only `d`.
  static std::vector<std::string> BlockOf(const backend::DCUInfo& d) {
    const auto lines = Lines(style::StripAnsi(ViewOf(94, {{d.Id(), d}})));
    return {lines.at(1), lines.at(2)};
  }

  // One cell of a device's block after `edit`, and the block's line as wide as ever.
  struct CellCase {
    const char* what;
    void (*edit)(sources::Device&);
    int line;
    size_t column, columns;  // in display columns of the stripped line
    std::string want;
  };
  static void ExpectCells(const std::vector<CellCase>& cases) {
    for (const auto& c : cases) {
      sources::Device d = Device(0);
      c.edit(d);
      const std::string line = BlockOf(d)[c.line];
      const std::string cell = style::Truncate(style::DropLeft(line, c.column), c.columns);
      EXPECT_EQ(cell, c.want) << c.what << "\n" << line;
      EXPECT_EQ(style::Width(line), 102) << c.what;
    }
  }
};

TEST_F(DCUInfoTest, GoldenScreens) {
  // One device has no rule between blocks, two have one, eight have seven. Width 94 takes the
  // minimum bar, 120 and 180 give bars of 33 and 93 columns.
  for (int n : {1, 2, 8}) {
    for (int width : {94, 120, 180}) {
      const std::string name =
          "dcuinfo_" + std::to_string(n) + "dev_" + std::to_string(width) + ".txt";
      testutil::ExpectGoldenScreen(name, ViewOf(width, Devices(n)));
    }
  }
}

// The golden screens hold each cell's pen: a frame that differs from the golden one in a single
// pen, whatever its text, fails the compare.
TEST_F(DCUInfoTest, GoldenScreensCatchAChangedPen) {
  const std::string frame = ViewOf(94, Devices(8));
  const std::string golden =
      testutil::Golden("dcuinfo_8dev_94.txt", testsupport::ScreenText(frame));
  const std::string grey = "\x1b[38;2;96;96;96m";
  const std::string firstFilled = "\x1b[38;2;0;0;255m";
  // Device 0 is idle, but the busier ones fill cells, so the gradient's first colour has to occur.
  ASSERT_NE(frame.find(firstFilled), std::string::npos);
  const struct Case {
    const char* name;
    std::string from, to;
  } cases[] = {
      {"an empty cell in another grey", grey, "\x1b[38;2;96;96;97m"},
      {"the gradient's first cell in another blue", firstFilled, "\x1b[38;2;0;0;254m"},
      {"a coloured percentage", "\x1b[0m   0%", "\x1b[0m\x1b[31m   0%"},
      {"a bold cell", grey, grey + "\x1b[1m"},
  };
  for (const Case& c : cases) {
    std::string changed = frame;
    // Only the first match is changed, to show that one differing pen is enough.
    const size_t at = changed.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.name;
    changed.replace(at, c.from.size(), c.to);
    // Equal text proves that the edit touched nothing but pens, so the difference found next can
    // come only from them.
    EXPECT_EQ(style::StripAnsi(changed), style::StripAnsi(frame)) << c.name;
    EXPECT_NE(testsupport::ScreenText(changed), golden) << c.name;
  }
}

TEST_F(DCUInfoTest, LinesFillTheTerminalAboveOneHundredAndTwoColumns) {
  struct Case {
    // The bar is 15 columns for the first two widths, then 16 and 93, each added to 87 fixed
    // columns.
    int64_t width, lineWidth;
  } cases[] = {{94, 102}, {102, 102}, {103, 103}, {180, 180}};
  for (const auto& c : cases) {
    // The rules are measured along with the device lines, so this also covers the length View
    // derives for them.
    for (const auto& line : Lines(ViewOf(c.width, Devices(2)))) {
      EXPECT_EQ(style::Width(line), c.lineWidth) << c.width << ": " << line;
    }
  }
}

TEST_F(DCUInfoTest, QuitsBelowNinetyFourColumns) {
  ModelDCUInfo narrow(93, 40);
  const term::Cmd quit = narrow.Init();
  // Stops the test here if there is no command, before the next line would call it.
  ASSERT_TRUE(quit);
  const term::Msg msg = quit();
  EXPECT_TRUE(std::any_cast<term::QuitMsg>(&msg));
  // 94 is the lowest width accepted, and Init then has no command to give.
  ModelDCUInfo wide(94, 40);
  EXPECT_FALSE(wide.Init());
}

// Regression: an empty table drew its two rules 80 columns wide around a blank line, with no
// edge on either side and nothing to say why. It is now a whole frame as wide as a device's
// lines, joined to what lies below it, saying that there is no device.
TEST_F(DCUInfoTest, EmptyTableSaysNoDCUFound) {
  const std::string top =
      "╞═══════════════════════════════╧══════════════════════╧══════════════════════╧═══════════"
      "═══════════╕";
  const std::string line = "│  No DCU found" + std::string(86, ' ') + "│";
  const struct {
    Below below;
    std::string bottom;
  } cases[] = {
      {Below::LoadCharts,
       "╞═════════════════════════════════════════════════════════════════════════════╤══════════"
       "════════════╡"},
      {Below::Plain,
       "╞════════════════════════════════════════════════════════════════════════════════════════"
       "════════════╡"},
      {Below::Nothing,
       "╘════════════════════════════════════════════════════════════════════════════════════════"
       "════════════╛"},
  };
  for (const auto& c : cases) {
    ModelDCUInfo panel(94, 40);
    panel.Init();
    ModelMsg msg;
    panel.Update(term::Msg(&msg));
    EXPECT_EQ(panel.ViewFull(c.below), top + "\n" + line + "\n" + c.bottom + "\n");
    for (const auto& l : Lines(panel.ViewFull(c.below))) EXPECT_EQ(style::Width(l), 102) << l;
  }
  // The frame before the first snapshot: no reading yet, so nothing is said.
  ModelDCUInfo fresh(94, 40);
  EXPECT_EQ(fresh.View(), top + "\n│" + std::string(100, ' ') + "│\n" + cases[0].bottom + "\n");
}

// Regression: a table with a gap in its ids drew a phantom all-zero device and hid the last one.
TEST_F(DCUInfoTest, GapInIdsDrawsEveryDevice) {
  const auto lines = Lines(style::StripAnsi(ViewOf(94, {{0, Device(0)}, {2, Device(2)}})));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(style::Truncate(lines[1], 7), "│ 0    ");
  EXPECT_EQ(style::Truncate(lines[4], 7), "│ 2    ");
}

TEST_F(DCUInfoTest, CellsAreFittedToTheirColumns) {
  ExpectCells({
      {"name shortened", [](sources::Device& d) { d.identity.series = "ABC-12 rev2"; }, 0, 7, 8,
       "ABC-12  "},
      {"name after a space", [](sources::Device& d) { d.identity.series = " K100"; }, 0, 7, 8,
       "        "},
      {"name in brackets", [](sources::Device& d) { d.identity.series = "[K100]"; }, 0, 7, 8,
       "        "},
      {"name of ten letters", [](sources::Device& d) { d.identity.series = "ABCDEFGHIJ"; }, 0, 7, 8,
       "ABCDEFGH"},
      {"perf level keeps its end",
       [](sources::Device& d) { d.performanceLevel = "12345678901234567"; }, 0, 16, 15,
       "345678901234567"},
      {"bus id keeps its start", [](sources::Device& d) { d.identity.busId = "0000:0a:00.0-xyz"; },
       0, 34, 13, "0000:0a:00.0-"},
      {"display always off", [](sources::Device&) {}, 0, 48, 6, "   Off"},
      {"mig on", [](sources::Device& d) { d.mig = true; }, 0, 57, 16, "On              "},
      {"ecc off", [](sources::Device& d) { d.ecc = false; }, 0, 74, 3, "Off"},
      {"temperature cut", [](sources::Device& d) { d.temperature = 1234.5f; }, 1, 7, 6, "1234.5"},
      {"power", [](sources::Device&) {}, 1, 14, 17, "  125.2W / 400.0W"},
      {"memory", [](sources::Device& d) { d.memoryUsedBytes = 1234ULL << 20; }, 1, 34, 20,
       "  1234MiB / 65520MiB"},
      {"utilisation", [](sources::Device& d) { d.utilization = 55; }, 1, 57, 6, "55.0% "},
      {"power mode", [](sources::Device&) {}, 1, 64, 13, "       Normal"},
      // Regression: a power mode too long for its cell kept its end ("l Performance").
      {"power mode too long keeps its start",
       [](sources::Device& d) { d.powerMode = "Normal Performance"; }, 1, 64, 13, "Normal Perfo…"},
  });
}

// A figure the tool did not give reads N/A in its own cell, at the cell's width; its bar is
// empty and reads N/A where the percentage stands.
TEST_F(DCUInfoTest, UnknownFiguresReadNA) {
  ExpectCells({
      {"name", [](sources::Device& d) { d.identity.series.reset(); }, 0, 7, 8, "N/A     "},
      {"perf level", [](sources::Device& d) { d.performanceLevel.reset(); }, 0, 16, 15,
       "            N/A"},
      {"bus id", [](sources::Device& d) { d.identity.busId.reset(); }, 0, 34, 13, "N/A          "},
      {"ecc", [](sources::Device& d) { d.ecc.reset(); }, 0, 74, 3, "N/A"},
      {"utilisation bar", [](sources::Device& d) { d.utilization.reset(); }, 0, 78, 22,
       "│ DCU: ░░░░░░░░░░  N/A"},
      {"temperature", [](sources::Device& d) { d.temperature.reset(); }, 1, 7, 6, "N/A   "},
      {"average power", [](sources::Device& d) { d.powerAverage.reset(); }, 1, 14, 17,
       "     N/A / 400.0W"},
      {"power cap", [](sources::Device& d) { d.powerCap.reset(); }, 1, 14, 17, "     125.2W / N/A"},
      {"memory used", [](sources::Device& d) { d.memoryUsedBytes.reset(); }, 1, 34, 20,
       "      N/A / 65520MiB"},
      {"memory total", [](sources::Device& d) { d.memoryTotalBytes.reset(); }, 1, 34, 20,
       "       1234MiB / N/A"},
      {"utilisation", [](sources::Device& d) { d.utilization.reset(); }, 1, 57, 6, "N/A   "},
      {"power mode", [](sources::Device& d) { d.powerMode.reset(); }, 1, 64, 13, "          N/A"},
      {"memory bar", [](sources::Device& d) { d.memoryUsedPercent.reset(); }, 1, 78, 22,
       "│ Mem: ░░░░░░░░░░  N/A"},
  });
}

// A device whose status table failed (its temperature, power, use and mode unknown) next to one
// that a partial refresh saw first (no name, bus id, cap or ECC yet).
TEST_F(DCUInfoTest, GoldenScreenWithUnknownFigures) {
  sources::Device noStatus = Device(0);
  for (auto* f : {&noStatus.temperature, &noStatus.powerAverage, &noStatus.memoryUsedPercent,
                  &noStatus.utilization})
    f->reset();
  noStatus.powerMode.reset();
  sources::Device firstSeen = Device(1);
  firstSeen.identity.series.reset();
  firstSeen.identity.busId.reset();
  firstSeen.powerCap.reset();
  firstSeen.ecc.reset();
  testutil::ExpectGoldenScreen("dcuinfo_unknown_94.txt",
                               ViewOf(94, {{0, noStatus}, {1, firstSeen}}));
}

TEST_F(DCUInfoTest, BarsFollowUtilisationAndMemory) {
  struct Case {
    float percent;
    std::string bar;
  } cases[] = {
      {100, "██████████ 100%"}, {0, "░░░░░░░░░░   0%"}, {120, "██████████ 100%"},
      {55, "██████░░░░  55%"},  {5, "█░░░░░░░░░   5%"},
  };
  for (const auto& c : cases) {
    sources::Device d = Device(0);
    d.utilization = c.percent;
    d.memoryUsedPercent = c.percent;
    const auto block = BlockOf(d);
    EXPECT_EQ(style::DropLeft(block[0], 78), "│ DCU: " + c.bar + " │") << c.percent;
    EXPECT_EQ(style::DropLeft(block[1], 78), "│ Mem: " + c.bar + " │") << c.percent;
  }
}

TEST_F(DCUInfoTest, FullBarRunsFromBlueToRed) {
  sources::Device d = Device(0);
  d.utilization = 100;
  d.memoryUsedPercent = 0;
  const auto lines = Lines(ViewOf(94, {{0, d}}));
  const std::string& util = lines.at(1);
  const std::string blue = "\x1b[38;2;0;0;255m█", red = "\x1b[38;2;255;0;0m█";
  const std::string grey = "\x1b[38;2;96;96;96m░";
  EXPECT_NE(util.find(" DCU: " + blue), std::string::npos);
  EXPECT_NE(util.find(red + "\x1b[0m 100%"), std::string::npos);
  EXPECT_NE(lines.at(2).find(" Mem: " + grey), std::string::npos);
  EXPECT_NE(lines.at(2).find(grey + "\x1b[0m   0%"), std::string::npos);
}

// One line a device, as wide as the terminal, under column titles that close the header's
// frame; the rule under it joins what lies below or closes the frame.
TEST_F(DCUInfoTest, CompactTableHasOneLineADevice) {
  auto table = Devices(2);
  sources::Device unknown;
  unknown.id = 2;
  table[2] = unknown;
  for (int64_t width : {94, 120}) {
    ModelDCUInfo panel(width, 40);
    panel.Init();
    ModelMsg msg;
    msg.DCUInfo = table;
    panel.Update(term::Msg(&msg));
    const std::string view = panel.ViewCompact(Below::Plain);
    testutil::ExpectGoldenScreen("dcuinfo_compact_" + std::to_string(width) + ".txt", view);
    const auto lines = Lines(style::StripAnsi(view));
    ASSERT_EQ(lines.size(), 2u + 1u + 3u + 1u);
    for (const auto& l : lines) EXPECT_EQ(style::Width(l), width) << l;
    const std::string last = Lines(style::StripAnsi(panel.ViewCompact(Below::Nothing))).back();
    EXPECT_TRUE(last.starts_with("╘") && last.ends_with("╛")) << last;
  }
}

}  // namespace
}  // namespace kestu::tui
