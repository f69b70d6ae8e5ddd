/*
 * Draws letters and braille into small canvases and compares the rendered text, or single cells
 * read back, with what is expected. Styled expectations are built by calling Render on the same
 * styles, so a test states which cells share one Render call rather than spelling out escape
 * sequences. Red and Blue name their colour profile explicitly.
 */
#include "lib/chart/canvas.h"

#include <gtest/gtest.h>

#include "lib/chart/braille.h"

namespace kestu::chart {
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
  // With no columns the two empty rows still leave the newline between them; negative sizes give
  // no rows at all.
  EXPECT_EQ(Canvas(0, 2).View(), "\n");
  EXPECT_EQ(Canvas(-3, -1).View(), "");
}

TEST(Canvas, BrailleMergesDotsAndTakesTheLaterStyle) {
  Canvas c(3, 1);
  c.SetCell({2, 0}, Cell{U'x', Red()});
  c.SetBrailleMerged({0, 0}, {{0x2801, kBrailleBlank, 0x2808}}, Red());
  // In column 0 the dots combine: 0x2801 with 0x2880 gives 0x2881, now blue. Column 2 gets a blank
  // here, so it keeps the red 0x2808 that replaced the letter.
  c.SetBrailleMerged({0, 0}, {{0x2880, 0x2802, kBrailleBlank}}, Blue());
  EXPECT_EQ(c.At({0, 0})->rune, 0x2881u);
  EXPECT_EQ(c.At({1, 0})->rune, 0x2802u);
  EXPECT_EQ(c.At({2, 0})->rune, 0x2808u) << "a braille character replaces a letter";
  EXPECT_EQ(c.View(), Blue().Render("\u2881\u2802") + Red().Render("\u2808"));
}

TEST(Canvas, BlankAndOutsideCellsAreLeftAlone) {
  Canvas c(2, 2);
  c.SetCell({0, 0}, Cell{U'a', {}});
  // The third character of the first row and the whole third row lie outside the 2 x 2 canvas.
  c.SetBrailleMerged({0, 0}, {{kBrailleBlank, 0x2801, 0x2801}, {0x2801}, {0x2801}}, {});
  c.SetBrailleMerged({-1, -1}, {{0x2802, 0x2802}}, {});
  EXPECT_EQ(c.View(), "a\u2801\n\u2801 ");
}

TEST(Canvas, CellsOfOneStyleRenderAsOneRun) {
  const style::Style padded = Red().Padding(0, 1, 0, 0);
  struct Case {
    std::string name;
    std::vector<Cell> row;
    std::string view;
  } cases[] = {
      {"one_style", {{U'a', Red()}, {U'b', Red()}, {U'c', Red()}}, Red().Render("abc")},
      {"style_changes",
       {{U'a', Red()}, {U'b', Red()}, {U'c', Blue()}, {U'd', Red()}},
       Red().Render("ab") + Blue().Render("c") + Red().Render("d")},
      {"plain_between_styled",
       {{U'a', Red()}, {0, {}}, {0, {}}, {U'b', Red()}},
       Red().Render("a") + "  " + Red().Render("b")},
      // A style that adds more than colour keeps its cells apart.
      {"padded_cells_stay_whole",
       {{U'a', padded}, {U'b', padded}, {U'c', Red()}},
       padded.Render("a") + padded.Render("b") + Red().Render("c")},
  };
  for (const Case& c : cases) {
    Canvas canvas(static_cast<int>(c.row.size()), 2);
    for (size_t x = 0; x < c.row.size(); ++x) canvas.SetCell({static_cast<int>(x), 0}, c.row[x]);
    canvas.SetCell({0, 1}, Cell{U'z', Red()});
    // Row 0 may end in red and row 1 starts in red, yet a run must stop at the newline.
    EXPECT_EQ(canvas.View(), c.view + "\n" + Red().Render("z") + std::string(c.row.size() - 1, ' '))
        << c.name;
  }
}

TEST(Canvas, ControlCharactersNeverReachTheText) {
  Canvas c(4, 1);
  c.SetString({0, 0}, "\x1b[\x7f\xc3\xa9", {});
  EXPECT_EQ(c.View(), " [ é");
}

}  // namespace
}  // namespace kestu::chart
