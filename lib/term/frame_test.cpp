/*
 * Checks that a view is cut into lines that fit the screen, and that the bytes written between two
 * frames change only what differs. Two tables compare exact output, so an equally valid but longer
 * byte string fails them too. The last test asks only for the result: it replays the bytes on a
 * simulated screen and compares that with a screen drawn from blank.
 */
#include "lib/term/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/term/screen_replay.h"

namespace kestu::term {
namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// A newline ends a line rather than opening another, so "ab\n\ncd\n\n" gives four lines, not five,
// and an empty view still gives one empty line.
TEST(FrameLines, SplitsAndLimits) {
  struct Case {
    std::string view;
    int width, height;
    Lines lines;
  } cases[] = {
      {"ab\ncd\n", 10, 10, {"ab", "cd"}},
      {"ab\ncd", 10, 10, {"ab", "cd"}},
      {"ab\n\ncd\n\n", 10, 10, {"ab", "", "cd", ""}},
      {"", 10, 10, {""}},
      {"a\nb\nc\n", 10, 2, {"a", "b"}},
      {"abcdef\nxy", 3, 10, {"abc", "xy"}},
      // An unknown size (a terminal that reports 0x0) limits nothing.
      {"abcdef\nxy", 0, 0, {"abcdef", "xy"}},
      // Wide characters count two columns; one that no longer fits is left out whole.
      {"\xe4\xb8\xad\xe4\xb8\xad", 3, 1, {"\xe4\xb8\xad"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrameLines(c.view, c.width, c.height), c.lines) << c.view;
  }
}

TEST(FrameLines, CutKeepsEscapeSequences) {
  // Escape sequences take no columns: the cut at width 2 drops "cdef" but keeps the reset behind
  // it, or the red would run on into whatever is drawn next.
  Lines lines = FrameLines("\x1b[31mabcdef\x1b[0m", 2, 5);
  // Must be an ASSERT, as lines[0] below would be out of range on an empty result.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "\x1b[31mab\x1b[0m");
}

TEST(DiffFrame, WritesOnlyChangedCells) {
  struct Case {
    std::string name;
    Lines previous, next;
    std::string bytes;
  } cases[] = {
      {"nothing_changed", {"a", "b"}, {"a", "b"}, ""},
      {"first_frame", {}, {"a", "b"}, "\x1b[1Ha\x1b[2Hb"},
      {"middle_line", {"a", "b", "c"}, {"a", "B", "c"}, "\x1b[2HB"},
      {"lines_removed", {"a", "b", "c"}, {"a"}, "\x1b[2H\x1b[K\x1b[3H\x1b[K"},
      {"blank_line_removed", {"a", "  "}, {"a"}, ""},
      {"line_added", {"a"}, {"a", "b"}, "\x1b[2Hb"},
      // Regression: erasing after a line as wide as the screen wiped its last character.
      {"full_width_line_not_erased", {"ab"}, {"cd"}, "\x1b[1Hcd"},
      {"colour_reset_at_the_end", {""}, {"\x1b[31mred"}, "\x1b[1H\x1b[31mred\x1b[0m"},
      {"pen_carried_to_the_next_row",
       {"", ""},
       {"\x1b[31ma", "\x1b[31mb\x1b[0m"},
       "\x1b[1H\x1b[31ma\x1b[2Hb\x1b[0m"},
      {"erase_in_the_default_pen",
       {"x", "abc"},
       {"\x1b[41my"},
       "\x1b[1H\x1b[41my\x1b[2H\x1b[0m\x1b[K"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiffFrame(c.previous, c.next), c.bytes) << c.name;
  }
}

// Whatever came before, the screen ends up showing exactly the new frame.
TEST(DiffFrame, ScreenShowsTheNextFrame) {
  const std::string wide = "\xe4\xb8\xad";
  // The wide characters start at columns 0 and 2 in the first frame but at 1 and 3 in the second,
  // so going between them overwrites halves of old characters.
  const std::vector<Lines> frames = {
      {"\x1b[31mCPU: 13.3%\x1b[0m   |", "abcdef", wide + wide + "xy", "gone soon"},
      {"\x1b[31mCPU: 9.1%\x1b[0m    |", "abc", "x" + wide + wide + "y"},
      {"\x1b[32mCPU: 9.1%\x1b[0m    |", "", wide + "ab" + wide, "back", "new row"},
      {"0123456789", "a   b   c", "  " + wide},
  };
  // Uses the same 10 by 6 as the replayed screens. The first row of the first frame is 14 columns
  // wide and is cut to "CPU: 13.3%", which exactly fills the row.
  auto view = [](const Lines& lines) {
    std::string v;
    for (const auto& l : lines) v += l + "\n";
    return FrameLines(v, 10, 6);
  };
  for (const Lines& from : frames) {
    for (const Lines& to : frames) {
      testing::ScreenReplay screen(10, 6), fresh(10, 6);
      screen.Feed(DiffFrame({}, view(from)));
      // Has to follow the draw of `from` on the same screen, because the diff leaves out cells it
      // takes to be there already.
      screen.Feed(DiffFrame(view(from), view(to)));
      fresh.Feed(DiffFrame({}, view(to)));
      EXPECT_EQ(screen.Text(), fresh.Text()) << from[0] << " -> " << to[0];
    }
  }
}

}  // namespace
}  // namespace kestu::term
