/*
 * Compares whole rendered strings, escape sequences included, for layout, colours, borders and
 * joined blocks. Most groups are tables of a style, a text and the expected output. The later ones
 * feed Render text that could upset its column count, such as sequences cut short and marks that
 * merge with a neighbour, and expect every row to keep its width.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/style/style.h"
#include "lib/text/split.h"

namespace kestu::style {
namespace {

// Each side and corner has a character of its own, so a swapped one shows up in the expected
// string. "=" is the top, "-" the bottom, "|" the left and "!" the right; a, b, c and d are the
// corners from top left to bottom right.
const Border kBox{"=", "-", "|", "!", "a", "b", "c", "d", "", "", "", "", ""};

// Fixing the profile keeps the expected strings independent of the terminal and environment the
// tests run in.
Style Plain() { return Style().SetProfile(Profile::TrueColor); }

TEST(Render, LaysOutText) {
  // The width includes the padding: at width 6 with one column on each side, 4 are left for text,
  // so "ab cd" at 5 columns must wrap. A word too long for a line starts on a fresh one before it
  // is broken. Inline sets aside width and padding as well as newlines, so "abc" stays 3 columns
  // wide in a width of 2.
  struct Case {
    const char* name;
    Style style;
    std::string in, want;
  } cases[] = {
      {"nothing to do", Plain(), "abc", "abc"},
      {"tab", Plain(), "a\tb", "a    b"},
      {"padding and width", Plain().Padding(0, 1, 0, 1).Width(8), "abc", " abc    "},
      {"lines aligned left", Plain(), "a\nabc", "a  \nabc"},
      {"width wider than lines", Plain().Width(4), "a\nab", "a   \nab  "},
      {"top and bottom padding", Plain().Padding(1, 0, 1, 0), "ab", "  \nab\n  "},
      {"wrap at spaces", Plain().Width(7), "one two three", "one two\nthree  "},
      {"wrap inside padding", Plain().Padding(0, 1, 0, 1).Width(6), "ab cd ef",
       " ab   \n cd   \n ef   "},
      {"hard break", Plain().Width(4), "abcdefghij", "abcd\nefgh\nij  "},
      {"hard break after word", Plain().Width(4), "ab cdefgh", "ab  \ncdef\ngh  "},
      {"spaces kept when fitting", Plain().Width(6), "a  b", "a  b  "},
      {"wide text not wrapped without width", Plain(), "one two three", "one two three"},
      {"inline drops newlines", Plain().Inline().Width(2).Padding(1, 1, 1, 1), "a\nbc", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.style.Render(c.in), c.want) << c.name;
}

// A style that only colours must paint a line exactly as Render does; any other style must
// say so, since callers then fall back to Render.
TEST(Render, LineSgrAgreesWithRender) {
  struct Case {
    const char* name;
    Style style;
    bool colours_only;
  } cases[] = {
      {"no colour", Plain(), true},
      {"colour", Plain().Foreground("#ff3030"), true},
      {"italic colour", Plain().Foreground("#102030").Italic(), true},
      {"inline", Plain().Foreground("#ff3030").Inline(), true},
      {"no colour profile", Style().SetProfile(Profile::None).Foreground("#ff3030"), true},
      {"width", Plain().Foreground("#ff3030").Width(3), false},
      {"padding", Plain().Padding(0, 0, 0, 1), false},
      {"border side", Plain().SetBorder(kBox, false, false, false, true), false},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty string shows that LineSgr replaces what was there. If "stale" were
    // left for the style without colour, the comparison below would expect it in the output.
    std::string sgr = "stale";
    ASSERT_EQ(c.style.LineSgr(sgr), c.colours_only) << c.name;
    if (!c.colours_only) continue;
    for (const std::string text : {"x", "\u28ff", "ab"}) {
      // An empty sequence means that no reset follows either, so the text must come out unchanged.
      EXPECT_EQ(c.style.Render(text), sgr.empty() ? text : sgr + text + "\x1b[0m") << c.name;
    }
  }
}

TEST(Render, DrawsTheBorderSidesThatAreOn) {
  // Corners appear where two sides that are on meet: top and bottom without left and right give
  // bare "==" and "--". The short line "z" is padded to 2 columns before the right side is drawn.
  struct Case {
    bool top, right, bottom, left;
    std::string want;
  } cases[] = {
      {true, true, true, true, "a==b\n|xy!\n|z !\nc--d"},
      {true, true, false, true, "a==b\n|xy!\n|z !"},
      {false, true, false, false, "xy!\nz !"},
      {true, false, true, false, "==\nxy\nz \n--"},
  };
  for (const auto& c : cases) {
    Style s = Plain().SetBorder(kBox, c.top, c.right, c.bottom, c.left);
    EXPECT_EQ(s.Render("xy\nz"), c.want) << c.top << c.right << c.bottom << c.left;
  }
}

TEST(Render, ColoursEveryLineForTheProfile) {
  Style s = Style().Foreground("#842cffff").Italic();
  EXPECT_EQ(s.SetProfile(Profile::TrueColor).Render("h"), "\x1b[3;38;2;132;44;255mh\x1b[0m");
  // Red 132 is nearest to level 135, green 44 to 0 and blue to 255, so the index is 16 + 36 * 2 +
  // 0 + 5 = 93.
  EXPECT_EQ(s.SetProfile(Profile::Ansi256).Render("h"), "\x1b[3;38;5;93mh\x1b[0m");
  // Without a colour profile the italic goes too, so the output holds no escape sequence at all.
  EXPECT_EQ(s.SetProfile(Profile::None).Render("h"), "h");
  EXPECT_EQ(Style().Italic().SetProfile(Profile::Ansi16).Render("h"), "\x1b[3mh\x1b[0m");
  EXPECT_EQ(Style().Reverse().SetProfile(Profile::Ansi16).Render("h"), "\x1b[7mh\x1b[0m");
  // Attributes come before the colour, in the order italic, reverse, and share one sequence with
  // it.
  EXPECT_EQ(s.Reverse().SetProfile(Profile::Ansi256).Render("h"), "\x1b[3;7;38;5;93mh\x1b[0m");
  EXPECT_EQ(Style().Reverse().SetProfile(Profile::None).Render("h"), "h");
  Style grey = Style().Foreground("#4d4d4dff").SetProfile(Profile::None);
  EXPECT_EQ(grey.Render("30s"), "30s");
  Style colour = Style().Foreground("#ff0000").SetProfile(Profile::TrueColor).Width(3);
  // The reset stands before the padding, so the filling spaces carry no colour, and each line
  // opens and closes its own sequence.
  EXPECT_EQ(colour.Render("a\nbc"), "\x1b[38;2;255;0;0ma\x1b[0m  \n\x1b[38;2;255;0;0mbc\x1b[0m ");
}

// Whatever the text holds, every rendered line is as wide as the style asks: no escape sequence
// left open at the end of a line may swallow the reset, the padding or the border after it.
TEST(Render, StaysRectangularAroundEscapes) {
  auto red = [] { return Style().Foreground("#ff0000").SetProfile(Profile::TrueColor); };
  const std::string on = "\x1b[38;2;255;0;0m", off = "\x1b[0m";
  // A sequence still open at the end of a line is dropped, while one ended by the next escape is
  // kept. Spaces inside a title or a two-byte escape are no place to wrap. Each \xff byte is
  // invalid UTF-8 and counts as one column, so "0" and nine of them make 10 columns, split into 7
  // and 3 with 4 spaces of padding.
  struct Case {
    const char* name;
    Style style;
    std::string in, want;
  } cases[] = {
      {"lone escape on the last line", red(), "\n\x1b", "\n"},
      {"lone escape before padding", Plain().Width(4), "ab\x1b", "ab  "},
      {"csi cut short at the end", red().Width(4), "ab\x1b[38;2", on + "ab" + off + "  "},
      {"title cut short before a border", Plain().SetBorder(kBox, false, true, false, false),
       "ab\x1b]0;t", "ab!"},
      {"title kept whole across a wrap", Plain().Width(5), "ab \x1b]0;my title\acdef gh",
       "ab   \n\x1b]0;my title\acdef \ngh   "},
      {"space inside a two-byte escape", Plain().Width(7),
       "\x1b 0\xff\xff\xff\xff\xff\xff\xff\xff\xff",
       "\x1b 0\xff\xff\xff\xff\xff\xff\n\xff\xff\xff    "},
      {"csi cut short by the next escape", red().Width(6), "ab\x1b[ \x1b[1mcde",
       on + "ab\x1b[ \x1b[1mcde" + off + " "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.style.Render(c.in), c.want) << c.name;
}

// A line's first or last character may join what Render puts beside it: a line that starts
// with a variation selector joins it to the padding or border before it, and a prepended mark
// must not take in the padding after it.
TEST(Render, StaysRectangularAroundMarks) {
  struct Case {
    const char* name;
    Style style;
    std::string in, want;
    int columns;
  } cases[] = {
      {"selector after padding", Plain().Padding(0, 1, 0, 1).Width(5), "ab\n\ufe0f",
       " ab  \n \ufe0f   ", 5},
      {"selector after a border", Plain().SetBorder(kBox, false, true, false, true), "ab\n\ufe0f",
       "|ab!\n|\ufe0f !", 4},
      {"prepended mark before padding", Plain().Width(3), "\u0d4e", "\u0d4e  ", 3},
  };
  for (const auto& c : cases) {
    const std::string got = c.style.Render(c.in);
    EXPECT_EQ(got, c.want) << c.name;
    // Width is measured on the finished row because a merge with the padding or border shows there
    // and not in the text alone.
    for (const auto row : text::Split(got, '\n')) EXPECT_EQ(Width(row), c.columns) << c.name;
  }
}

TEST(Join, HorizontalPadsBlocksAndLines) {
  // The shorter block is 2 columns wide, so the third row starts with 2 spaces and "z" stays under
  // "x" and "y".
  EXPECT_EQ(JoinHorizontal(Top, {"ab\nc", "x\ny\nz"}), "abx\nc y\n  z");
  EXPECT_EQ(JoinHorizontal(Bottom, {"ab", "x\ny"}), "  x\naby");
  // The colour codes take no columns: the coloured "a" counts as 1 and gets one space to match
  // "bb".
  EXPECT_EQ(JoinHorizontal(Top, {"\x1b[31ma\x1b[0m\nbb", "|"}), "\x1b[31ma\x1b[0m |\nbb ");
  EXPECT_EQ(JoinHorizontal(Top, {}), "");
}

TEST(Join, VerticalPadsToTheWidestLine) {
  // The two CJK characters take 2 columns each, so the widest line has 5 and "ab" gets 3 spaces.
  EXPECT_EQ(JoinVertical(Left, {"ab", "\u4e2d\u6587x\ny"}), "ab   \n\u4e2d\u6587x\ny    ");
  EXPECT_EQ(JoinVertical(Right, {"a", "abc"}), "  a\nabc");
  EXPECT_EQ(JoinVertical(Left, {}), "");
}

}  // namespace
}  // namespace kestu::style
