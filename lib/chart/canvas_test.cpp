#include "lib/chart/canvas.h"

#include <gtest/gtest.h>

#include "lib/chart/braille.h"

namespace chart {
namespace {

style::Style Red() {
  return style::Style().Foreground("#ff0000").SetProfile(style::Profile::TrueColor);
}
style::Style Blue() {
  return style::Style().Foreground("#0000ff").SetProfile(style::Profile::TrueColor);
}

TEST(Canvas, ClearedCanvasRendersPlainSpaces) {
  Canvas c(3, 2);
  c.SetString({0, 0}, "ab", Red());
  c.Clear();
  EXPECT_EQ(c.View(), "   \n   ");
  EXPECT_EQ(Canvas(0, 2).View(), "\n");
  EXPECT_EQ(Canvas(-3, -1).View(), "");
}

TEST(Canvas, BrailleMergesDotsAndTakesTheLaterStyle) {
  Canvas c(3, 1);
  c.SetCell({2, 0}, Cell{U'x', Red()});
  c.SetBrailleMerged({0, 0}, {{0x2801, kBrailleBlank, 0x2808}}, Red());
  c.SetBrailleMerged({0, 0}, {{0x2880, 0x2802, kBrailleBlank}}, Blue());
  EXPECT_EQ(c.At({0, 0})->Rune, 0x2881u);
  EXPECT_EQ(c.At({1, 0})->Rune, 0x2802u);
  EXPECT_EQ(c.At({2, 0})->Rune, 0x2808u) << "a braille character replaces a letter";
  const std::string blue = Blue().Render("\u2881");
  EXPECT_EQ(c.View().substr(0, blue.size()), blue);
}

TEST(Canvas, BlankAndOutsideCellsAreLeftAlone) {
  Canvas c(2, 2);
  c.SetCell({0, 0}, Cell{U'a', {}});
  c.SetBrailleMerged({0, 0}, {{kBrailleBlank, 0x2801, 0x2801}, {0x2801}, {0x2801}}, {});
  c.SetBrailleMerged({-1, -1}, {{0x2802, 0x2802}}, {});
  EXPECT_EQ(c.View(), "a\u2801\n\u2801 ");
}

TEST(Canvas, ControlCharactersNeverReachTheText) {
  Canvas c(4, 1);
  c.SetString({0, 0}, "\x1b[\x7f\xc3\xa9", {});
  EXPECT_EQ(c.View(), " [ é");
}

}  // namespace
}  // namespace chart
