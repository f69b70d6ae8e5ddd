/*
 * Runs ScreenText over a table of small frames and compares the whole result, covering row
 * splitting, the start and end of stretches, display columns and pen names.
 */
#include "tests/support/screen_text.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {
namespace {

TEST(ScreenText, RowsThenThePensOfEveryCellOutOfTheDefaultPen) {
  // Columns in the expected texts count plain cells too: in the case where a default cell ends the
  // stretch, x is at 1, the space at 2, y at 3 and z at 4. In the last case 53 has no attribute
  // name and so comes out as "sgr=53".
  const struct Case {
    const char* name;
    std::string frame, want;
  } cases[] = {
      {"plain rows list no pen", "ab\ncd", "ab\ncd\npens (row:column):\n"},
      {"a final newline is a last, empty row", "ab\n", "ab\n\npens (row:column):\n"},
      {"a run starts at its column, the cells after a reset are plain",
       "a\x1b[38;2;96;96;96m░░\x1b[0m 5%", "a░░ 5%\npens (row:column):\n1:2 [fg=#606060]░░\n"},
      {"each pen of a stretch opens its own run", "\x1b[38;2;0;0;255m█\x1b[38;2;255;0;0m██\x1b[0m",
       "███\npens (row:column):\n1:1 [fg=#0000ff]█[fg=#ff0000]██\n"},
      {"a cell in the default pen ends the stretch", "\x1b[31mx\x1b[0m y\x1b[31mz",
       "x yz\npens (row:column):\n1:1 [fg=red]x\n1:4 [fg=red]z\n"},
      {"the same pen set again continues its run", "\x1b[31mx\x1b[31my",
       "xy\npens (row:column):\n1:1 [fg=red]xy\n"},
      {"a coloured space counts", "a\x1b[41m \x1b[0m", "a \npens (row:column):\n1:2 [bg=red] \n"},
      {"wide characters take two columns", "界\x1b[1mb", "界b\npens (row:column):\n1:3 [bold]b\n"},
      {"rows count from one", "plain\n\x1b[7mr", "plain\nr\npens (row:column):\n2:1 [reverse]r\n"},
      {"every part of a pen is named", "\x1b[1;3;38;5;203;101;53mx",
       "x\npens (row:column):\n1:1 [fg=203 bg=bright-red bold italic sgr=53]x\n"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports all failing cases by name.
  for (const Case& c : cases) EXPECT_EQ(ScreenText(c.frame), c.want) << c.name;
}

}  // namespace
}  // namespace testsupport
