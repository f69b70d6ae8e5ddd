/*
 * Checks the pen and cell code against tables: SGR parameters applied to a pen, the sequence that
 * leads from one pen to another, and lines split into cells. PenChange results are fed back
 * through ApplySgr, so the two must agree with each other as well as with the table. Lines are
 * compared through ShownCells, which replaces offsets and pen indexes with the text and pen they
 * lead to. The last test takes style::Truncate as the reference for cutting at a column.
 */
#include "lib/term/cells.h"

#include <gtest/gtest.h>

#include "lib/style/style.h"

namespace kestu::term {
namespace {

Pen Fg(std::string fg, uint16_t attrs = 0) { return Pen{fg, "", attrs, ""}; }
// Masks with attribute n at bit n, as in Pen::attrs: bold, code 1, is 2 and italic, code 3, is 8.
constexpr uint16_t kBold = 1 << 1, kFaint = 1 << 2, kItalic = 1 << 3;

TEST(ApplySgr, FollowsEachParameter) {
  struct Case {
    std::string name;
    Pen before;
    std::string params;
    Pen after;
  } cases[] = {
      {"basic_colour", {}, "31", Fg("31")},
      {"reset", Fg("31", kBold), "0", {}},
      {"empty_is_reset", Fg("31"), "", {}},
      {"attribute_and_colour", {}, "1;94", Fg("94", kBold)},
      {"256_colours", {}, "38;5;203", Fg("38;5;203")},
      {"24_bit", Fg("31"), "38;2;0;0;255", Fg("38;2;0;0;255")},
      {"background", Fg("31"), "48;5;1", Pen{"31", "48;5;1", 0, ""}},
      {"default_colours", Pen{"31", "41", 0, ""}, "39;49", {}},
      {"22_ends_bold_and_faint", Fg("", kBold | kFaint | kItalic), "22", Fg("", kItalic)},
      {"reset_then_colour", Fg("31", kItalic), "0;32", Fg("32")},
      // What is not understood is kept, so that two pens differ whenever their texts do.
      {"truncated_colour", {}, "1;38;2;1", Pen{"", "", kBold, "38;2;1"}},
      {"sub_parameters", {}, "4:3", Pen{"", "", 0, "4:3"}},
      {"unknown_code", {}, "53", Pen{"", "", 0, "53"}},
      {"long_list",
       {},
       "1;2;3;1;2;3;1;2;3;1;2;3;1;2;3;0;31;38;5;9;22;53;4:3",
       Pen{"38;5;9", "", 0, "53;4:3"}},
  };
  for (const Case& c : cases) {
    Pen pen = c.before;
    // The long_list case has 23 parameters, more than the 16 Params holds inline, so it also
    // covers the move to the heap. Its 0 clears the attributes, 38;5;9 replaces 31, and 53 and 4:3
    // collect in `other`.
    ApplySgr(pen, c.params);
    EXPECT_EQ(pen, c.after) << c.name;
  }
}

TEST(PenChange, ShortestSequence) {
  struct Case {
    std::string name;
    Pen from, to;
    std::string sgr;
  } cases[] = {
      {"same", Fg("31"), Fg("31"), ""},
      {"to_default", Fg("31", kBold), {}, "\x1b[0m"},
      {"from_default", {}, Fg("38;5;203", kItalic), "\x1b[3;38;5;203m"},
      {"colour_only", Fg("31", kBold), Fg("32", kBold), "\x1b[32m"},
      {"attribute_added", Fg("31"), Fg("31", kBold), "\x1b[1m"},
      {"attribute_removed", Fg("31", kBold), Fg("31"), "\x1b[0;31m"},
      {"colour_removed", Pen{"31", "41", 0, ""}, Pen{"", "41", 0, ""}, "\x1b[0;41m"},
      {"unknown_kept", Pen{"", "", 0, "53"}, Pen{"31", "", 0, "53"}, "\x1b[31m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PenChange(c.from, c.to), c.sgr) << c.name;
    Pen applied = c.from;
    // Strips the leading "\x1b[" and the final "m": "\x1b[0;31m" is 7 bytes, so substr(2, 4)
    // leaves "0;31". An empty sequence is skipped, as substr(2) would throw on it.
    if (!c.sgr.empty()) ApplySgr(applied, c.sgr.substr(2, c.sgr.size() - 3));
    EXPECT_EQ(applied, c.to) << c.name << ": the sequence does not give the pen";
  }
}

// A cell as it shows on the screen.
struct Shown {
  std::string text;
  int width;
  Pen pen;
  bool operator==(const Shown&) const = default;
};

// Two lines may number their pens differently and still compare equal here, as each cell carries a
// copy of its pen.
std::vector<Shown> ShownCells(const CellLine& line) {
  std::vector<Shown> out;
  for (size_t i = 0; i < line.size(); ++i)
    out.push_back({std::string(line.Text(i)), line.Width(i), line.PenOf(i)});
  return out;
}

TEST(ParseCells, OneCellPerCharacter) {
  struct Case {
    std::string name;
    std::string line;
    std::vector<Shown> cells;
  } cases[] = {
      {"empty", "", {}},
      {"plain", "ab", {{"a", 1, {}}, {"b", 1, {}}}},
      {"pens", "\x1b[31ma\x1b[0mb", {{"a", 1, Fg("31")}, {"b", 1, {}}}},
      {"wide",
       "\xe4\xb8\xad"
       "a",
       {{"\xe4\xb8\xad", 2, {}}, {"a", 1, {}}}},
      {"combining_mark_stays", "e\xcc\x81x", {{"e\xcc\x81", 1, {}}, {"x", 1, {}}}},
      {"zero_width_joins_previous",
       "a\xe2\x80\x8b"
       "b",
       {{"a\xe2\x80\x8b", 1, {}}, {"b", 1, {}}}},
      {"zero_width_first",
       "\xe2\x80\x8b"
       "a",
       {{"\xe2\x80\x8b"
         "a",
         1,
         {}}}},
      {"other_escape_rides_next", "a\x1b]8;;u\x1b\\b", {{"a", 1, {}}, {"\x1b]8;;u\x1b\\b", 1, {}}}},
      {"trailing_escapes_dropped", "a\x1b[0m\x1b[K", {{"a", 1, {}}}},
      {"invalid_byte_is_a_cell", "\xff", {{"\xff", 1, {}}}},
      {"escape_before_a_pen_change",
       "\x1b]8;;u\x1b\\\x1b[31ma",
       {{"\x1b]8;;u\x1b\\a", 1, Fg("31")}}},
      {"mark_after_escape_waits",
       "a\x1b]8;;u\x1b\\\xe2\x80\x8b"
       "b",
       {{"a", 1, {}},
        {"\x1b]8;;u\x1b\\\xe2\x80\x8b"
         "b",
         1,
         {}}}},
  };
  for (const Case& c : cases) {
    // In mark_after_escape_waits the escape is already pending, so the zero-width character cannot
    // join "a" as it otherwise would; both go into the cell of "b", whose width stays 1.
    EXPECT_EQ(ShownCells(ParseCells(c.line)), c.cells) << c.name;
  }
}

// Cutting while parsing must give the cells of the line the styling layer cuts.
TEST(ParseCells, CutLikeTheStylingLayer) {
  // Three bytes but two columns, so a cut can fall inside it: at width 2, "a" followed by this
  // character keeps only "a".
  const std::string wide = "\xe4\xb8\xad";
  const std::vector<std::string> lines = {
      "abcdef",
      "\x1b[31mab\x1b[0mcd\x1b[1mef\x1b[0m",
      "a" + wide + "b" + wide,
      "ab\xcc\x81"
      "c\x1b]8;;u\x1b\\d",
      wide + wide + wide,
      "",
  };
  for (const std::string& line : lines) {
    // Starts at 1 because ParseCells takes 0 as no limit. The longest lines take six columns, so 7
    // and 8 cover lines that need no cut.
    for (int width = 1; width <= 8; ++width) {
      EXPECT_EQ(ShownCells(ParseCells(line, width)),
                ShownCells(ParseCells(style::Truncate(line, width))))
          << "width " << width << " of " << line;
    }
  }
}

}  // namespace
}  // namespace kestu::term
