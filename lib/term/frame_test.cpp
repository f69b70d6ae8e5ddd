#include "lib/term/frame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace term {
namespace {

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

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
  Lines lines = FrameLines("\x1b[31mabcdef\x1b[0m", 2, 5);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "\x1b[31mab\x1b[0m");
}

TEST(DiffFrame, WritesOnlyChangedLines) {
  struct Case {
    std::string name;
    Lines previous, next;
    int width;
    std::string bytes;
  } cases[] = {
      {"nothing_changed", {"a", "b"}, {"a", "b"}, 10, ""},
      {"first_frame", {}, {"a", "b"}, 10, "\x1b[1;1Ha\x1b[0m\x1b[K\x1b[2;1Hb\x1b[0m\x1b[K"},
      {"middle_line", {"a", "b", "c"}, {"a", "B", "c"}, 10, "\x1b[2;1HB\x1b[0m\x1b[K"},
      {"lines_removed", {"a", "b", "c"}, {"a"}, 10, "\x1b[2;1H\x1b[K\x1b[3;1H\x1b[K"},
      {"line_added", {"a"}, {"a", "b"}, 10, "\x1b[2;1Hb\x1b[0m\x1b[K"},
      // Regression: erasing after a line as wide as the screen wiped its last character.
      {"full_width_line_not_erased", {"ab"}, {"cd"}, 2, "\x1b[1;1Hcd\x1b[0m"},
      {"unknown_width_always_erases", {"ab"}, {"cd"}, 0, "\x1b[1;1Hcd\x1b[0m\x1b[K"},
      {"colour_reset_after_line", {""}, {"\x1b[31mred"}, 10, "\x1b[1;1H\x1b[31mred\x1b[0m\x1b[K"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiffFrame(c.previous, c.next, c.width), c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace term
