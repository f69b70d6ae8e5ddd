/*
 * Compares the exact bytes that DiffLine writes to turn one row into another. Both rows are given
 * as text with escapes and parsed into cells first, so what counts is how each cell looks, not how
 * its escapes were spelled. The pen goes in by reference and comes out changed, which the second
 * test uses to follow it from row to row.
 */
#include "lib/term/linediff.h"

#include <gtest/gtest.h>

namespace kestu::term {
namespace {

// What a frame writes for one changed top row: the diff and the reset that ends the frame.
std::string Diff(std::string_view previous, std::string_view next) {
  // Starts in the default pen, as a frame does, so a colour in the expected bytes was switched on
  // by this row.
  Pen pen;
  std::string out = DiffLine(ParseCells(previous), ParseCells(next), 0, pen);
  // Adds nothing when the row already ended in the default pen, which is why the uncoloured cases
  // expect no reset.
  return out + PenChange(pen, Pen{});
}

// In the long gap, moving from column 1 to 9 takes the four bytes of "\x1b[8C" against eight
// letters; in the short one, "bc" is two bytes against four. The differently coloured gap is one
// letter but would need two pen changes, so the three-byte move wins.
TEST(DiffLine, RewritesOnlyChangedCells) {
  // Both are two columns wide. In "wide_shifted" the new one starts at column 1, inside the old
  // one, so it is rewritten, while "b" stays at column 3 and is left alone.
  const std::string wide = "\xe4\xb8\xad", wide2 = "\xe6\x96\x87";
  struct Case {
    std::string name;
    std::string previous, next;
    std::string bytes;
  } cases[] = {
      {"unchanged", "\x1b[31mabc\x1b[0m def", "\x1b[31mabc\x1b[0m def", ""},
      {"same_look_other_escapes", "\x1b[31ma\x1b[0m\x1b[31mb\x1b[0m", "\x1b[31mab\x1b[0m", ""},
      {"middle_of_coloured_text", "\x1b[31mabcdef\x1b[0m", "\x1b[31mabXdef\x1b[0m",
       "\x1b[1;3H\x1b[31mX\x1b[0m"},
      {"colour_only", "a\x1b[31mb", "a\x1b[32mb", "\x1b[1;2H\x1b[32mb\x1b[0m"},
      {"at_the_end", "abc", "abd", "\x1b[1;3Hd"},
      {"longer", "ab", "abcd", "\x1b[1;3Hcd"},
      {"first_draw", "", "ab", "\x1b[1Hab"},
      {"shorter", "abcdef", "abc", "\x1b[1;4H\x1b[K"},
      {"shorter_and_changed", "abcdef", "abX", "\x1b[1;3HX\x1b[K"},
      {"trailing_blanks_are_erased", "abc", "a  ", "\x1b[1;2H\x1b[K"},
      {"blanks_over_an_empty_screen", "a", "a   ", ""},
      {"to_empty", "abc", "", "\x1b[1H\x1b[K"},
      {"erase_in_the_default_pen", "abc", "\x1b[41mX", "\x1b[1H\x1b[41mX\x1b[0m\x1b[K"},
      // Separate changes: moving over a long gap is cheaper than rewriting it, a short gap is
      // rewritten.
      {"long_gap_moved_over", "abcdefghij", "XbcdefghiY", "\x1b[1HX\x1b[8CY"},
      {"short_gap_rewritten", "abcd", "XbcY", "\x1b[1HXbcY"},
      {"gap_in_other_colour", "\x1b[31ma\x1b[32mb\x1b[31mc", "\x1b[31mX\x1b[32mb\x1b[31mY",
       "\x1b[1H\x1b[31mX\x1b[CY\x1b[0m"},
      {"attribute_switched_off", "xx", "\x1b[1;31ma\x1b[22mb",
       "\x1b[1H\x1b[1;31ma\x1b[0;31mb\x1b[0m"},
      // Wide characters are written whole.
      {"wide_replaced", "a" + wide + "b", "a" + wide2 + "b", "\x1b[1;2H" + wide2},
      {"wide_by_narrow", "a" + wide + "b", "axyb", "\x1b[1;2Hxy"},
      {"narrow_by_wide", "axyb", "a" + wide + "b", "\x1b[1;2H" + wide},
      {"wide_shifted", wide + "ab", "a" + wide + "b", "\x1b[1Ha" + wide},
      {"escape_kept_with_its_cell", "ab", "a\x1b]8;;u\x1b\\b", "\x1b[1;2H\x1b]8;;u\x1b\\b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Diff(c.previous, c.next), c.bytes) << c.name;
  }
}

TEST(DiffLine, KeepsThePenAcrossRows) {
  Pen pen;
  EXPECT_EQ(DiffLine({}, ParseCells("\x1b[31ma"), 4, pen), "\x1b[5H\x1b[31ma");
  // The row is still empty, so the two leading blanks are skipped and writing starts at the third
  // column. The red is not sent again because the row before left it on.
  EXPECT_EQ(DiffLine({}, ParseCells("  \x1b[31mb"), 5, pen), "\x1b[6;3Hb");
  EXPECT_EQ(pen, (Pen{"31", "", 0, ""}));
}

}  // namespace
}  // namespace kestu::term
