/*
 * Checks the cell and overlay helpers against tables of inputs and wanted texts, and then the
 * values that Init() builds. Whole strings are compared, so a lost escape sequence or a shift by
 * one column fails. Init() runs once before the suite, because the getters for the shared values
 * end the process without it.
 */
#include "cmd/kestu/tui/utils.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

#include "cmd/kestu/tui/main.h"

namespace kestu::tui {
namespace {

class UtilsTest : public testing::Test {
 protected:
  // Init() returns at once when the values exist, so other suites in the same process may call it
  // too.
  static void SetUpTestSuite() { Init(); }
};

TEST_F(UtilsTest, FormatStrFitsACell) {
  const std::string red = "\x1b[31m", reset = "\x1b[0m";
  // Lengths count columns, so colour codes survive both padding and cutting. Center and 0.3 are
  // neither left nor right and return the text as it is, even when too long. At -2 the right cell
  // drops 3 + 2 = 5 columns, more than "abc" has, which leaves nothing.
  struct Case {
    std::string str;
    int64_t length;
    style::Position pos;
    std::string want;
  } cases[] = {
      {"abc", 5, style::Left, "abc  "},
      {"abc", 5, style::Right, "  abc"},
      {"abcdef", 4, style::Left, "abcd"},
      {"abcdef", 4, style::Right, "cdef"},
      {"abc", 3, style::Left, "abc"},
      {"abc", 3, style::Right, "abc"},
      {"abc", 5, style::Center, "abc"},
      {"abcdef", 4, style::Center, "abcdef"},
      {"abc", 5, 0.3, "abc"},
      {"", 2, style::Left, "  "},
      {"abc", 0, style::Left, ""},
      {"abc", -2, style::Right, ""},
      {red + "abc" + reset, 5, style::Right, "  " + red + "abc" + reset},
      {red + "abcdef" + reset, 4, style::Right, red + "cdef" + reset},
      {"\u4e2d\u6587", 3, style::Left, "\u4e2d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatStr(c.str, c.length, c.pos), c.want) << c.str << " " << c.length;
  }
}

TEST_F(UtilsTest, StackLineCoversTheLowerLine) {
  // Columns 6 and 99 lie past the end, and -2 puts both upper columns before the start, so the
  // lower line comes back whole. "XYZW" at -1 overhangs "ab" on both sides: the left cut leaves
  // "YZW", the right one "YZ".
  struct Case {
    std::string up, down;
    int64_t x;
    std::string want;
  } cases[] = {
      {"XY", "abcdef", 0, "XYcdef"},
      {"XY", "abcdef", 2, "abXYef"},
      {"XY", "abcdef", 5, "abcdeX"},
      {"XY", "abcdef", 6, "abcdef"},
      {"XY", "abcdef", 99, "abcdef"},
      {"XY", "abcdef", -1, "Ybcdef"},
      {"XY", "abcdef", -2, "abcdef"},
      {"XYZW", "ab", -1, "YZ"},
      {"XY", "", 0, ""},
      {"XY", "", -1, ""},
      {"", "abc", 1, "abc"},
      {"XYZW", "abcdef", 1, "aXYZWf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StackLine(c.up, c.down, c.x), c.want) << c.up << " over " << c.down << " at " << c.x;
  }
}

TEST_F(UtilsTest, StackLaysABlockOverAnother) {
  const std::string up = "12\n34", down = "abcd\nefgh\nijkl";
  // At y = -1 just "34" is in view, on row 0; at column 3, row 2 a single character is, in the
  // bottom right corner. With y = -3 or 3 the upper block misses the three rows altogether.
  struct Case {
    std::string up, down;
    int64_t x, y;
    std::string want;
  } cases[] = {
      {up, down, 1, 1, "abcd\ne12h\ni34l"},
      {up, down, 1, -1, "a34d\nefgh\nijkl"},
      {up, down, 1, -3, down},
      {up, down, 1, 3, down},
      {up, down, 3, 2, "abcd\nefgh\nijk1"},
      {up, down, -1, 0, "2bcd\n4fgh\nijkl"},
      {up, down + "\n", 1, 1, "abcd\ne12h\ni34l\n\n"},
      {"12", down + "\n", 1, 5, down + "\n"},
      {up, "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Stack(c.up, c.down, c.x, c.y), c.want) << "at " << c.x << "," << c.y;
  }
}

TEST_F(UtilsTest, StackPositionAnchors) {
  const std::string dots = "......\n......\n......";
  struct Case {
    std::string up, down;
    style::Position v, h;
    std::string want;
  } cases[] = {
      {"AB", dots, style::Top, style::Left, "AB....\n......\n......"},
      {"AB", dots, style::Top, style::Center, "..AB..\n......\n......"},
      {"AB", dots, style::Top, style::Right, "....AB\n......\n......"},
      {"AB", dots, style::Center, style::Center, "......\n..AB..\n......"},
      {"AB", dots, style::Bottom, style::Left, "......\n......\nAB...."},
      {"AB", dots, style::Bottom, style::Right, "......\n......\n....AB"},
      {"AB", dots, 0.3, style::Left, ""},
      {"AB", dots, style::Top, 0.7, ""},
      {"ABC", "..\n..", style::Center, style::Center, "AB\n.."},
  };
  // Six columns less two leave 4, so the centre is column 2 and the right anchor column 4. "ABC"
  // is wider than the block below it, and centring it gives column 0, not -1.
  for (const auto& c : cases) {
    EXPECT_EQ(StackPosition(c.up, c.down, c.v, c.h), c.want) << c.v << "," << c.h;
  }
}

TEST_F(UtilsTest, SharedTexts) {
  EXPECT_EQ(style::Width(KeyH()), 1);
  EXPECT_EQ(style::Width(KeyQ()), 1);
  EXPECT_EQ(style::StripAnsi(KeyH()), "h");
  EXPECT_EQ(style::StripAnsi(KeyQ()), "q");
  EXPECT_EQ(Space(), std::string(28, ' '));
  EXPECT_EQ(HeaderBorderStyle().Render("ab\nc"), "╒══╕\n│ab│\n│c │");
  EXPECT_EQ(style::StripAnsi(axisFStyle().Render("30s\n")), "30s");
  // Fixing the profile on a copy makes the codes independent of where the test runs: 3 is italic,
  // and 132, 44 and 255 are the hex pairs 84, 2c and ff of kKey.
  const auto key = style::Style(KeyStyle()).SetProfile(style::Profile::TrueColor).Render("h");
  EXPECT_EQ(key, "\x1b[3;38;2;132;44;255mh\x1b[0m");
}

TEST_F(UtilsTest, ReDCUNameTakesTheLeadingNameRun) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"ABC-12 rev2", "ABC-12"}, {"bw_1-x(y)", "bw_1-x"}, {" K100", ""}, {"[x]", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    re2::StringPiece match;
    // The search is unanchored, but the pattern's own ^ ties it to the start, so " K100" matches
    // with an empty text instead of moving on to "K100".
    ASSERT_TRUE(ReDCUName().Match(c.name, 0, c.name.size(), re2::RE2::UNANCHORED, &match, 1));
    EXPECT_EQ(std::string(match), c.want) << c.name;
  }
}

}  // namespace
}  // namespace kestu::tui
