/*
 * Checks display width, line count, cutting and escape stripping on tables of small strings. The
 * inputs mix plain ASCII, wide characters, joined marks, broken UTF-8 and whole or interrupted
 * escape sequences, because each takes a different path through the segmentation that these
 * functions share.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/style/style.h"

namespace kestu::style {
namespace {

// Some literals are split because a hex escape would otherwise take in the hex digits after it. In
// the case of a CSI with a space, the two sequences count zero and the four invalid bytes and the
// "r" one each, which gives 5.
TEST(Width, CountsDisplayColumns) {
  struct Case {
    const char* name;
    std::string s;
    int want;
  } cases[] = {
      {"empty", "", 0},
      {"ascii", "abc def", 7},
      {"cjk", "\u4e2d\u6587a", 5},
      {"emoji with FE0F", "\u2764\ufe0f", 2},
      {"wide emoji", "\U0001F600", 2},
      {"combining mark", "e\u0301x", 2},
      {"box drawing", "\u2552\u2550\u2555", 3},
      {"braille and blocks", "\u2800\u28ff\u2580\u259f\u2501a", 6},
      {"braille with a combining mark", "\u2801\u0301\u2802", 2},
      {"box character with FE0F", "\u2500\ufe0f", 2},
      {"prepended mark before ascii",
       "\u0d4e"
       "a",
       2},
      {"prepended mark before a box character", "\u0d4e\u2500", 2},
      {"braille cut short", "\u2801\xe2\xa0", 3},
      {"csi", "\x1b[38;2;1;2;3mab\x1b[0m", 2},
      {"osc bel", "\x1b]0;title\aab", 2},
      {"osc st", "\x1b]8;;http://x\x1b\\link", 4},
      {"two-byte escape",
       "\x1b"
       "7ab",
       2},
      {"lone escape at end", "ab\x1b", 2},
      {"unterminated csi", "ab\x1b[38;2", 2},
      {"escape before an escape", "\x1b\x1b[0mab", 2},
      {"csi cut short by an escape", "\x1b[1\x1b[0mab", 2},
      {"csi with a space cut short by an escape", "\x87\x87\x1b[ \x1b[1mr\x96\x87", 5},
      {"osc cut short by an escape", "\x1b]0;t\x1b[0mab", 2},
      {"invalid bytes",
       "a\xff\xfe"
       "b",
       4},
      {"truncated sequence", "\xe4\xb8", 2},
      {"widest line", "ab\nabcd\n", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(Width(c.s), c.want) << c.name;
}

TEST(Width, NeverCrashesOnArbitraryBytes) {
  std::string s;
  for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  // Starting at every seventh byte gives 37 suffixes, each entering the byte range at another
  // point. The widths are discarded: the calls only have to return.
  for (size_t n = 0; n < s.size(); n += 7) (void)Width(s.substr(n));
  EXPECT_EQ(Height(""), 1);
  // The newline at the end opens a third, empty line.
  EXPECT_EQ(Height("a\nb\n"), 3);
}

// Both cuts share one table because they split at the same column. In "wide straddles" the "a"
// uses one of two columns and the next character needs two, so the head stays one column short and
// the whole character goes to the tail. In "styled" both results carry the two sequences, so each
// half keeps its colour and its reset.
TEST(Cut, KeepsEveryEscapeSequence) {
  const std::string red = "\x1b[31m", reset = "\x1b[0m";
  struct Case {
    const char* name;
    std::string line;
    int n;
    std::string truncated, dropped;
  } cases[] = {
      {"plain", "abcdef", 4, "abcd", "ef"},
      {"zero", "abc", 0, "", "abc"},
      {"past end", "abc", 9, "abc", ""},
      {"negative", "abc", -1, "", "abc"},
      {"styled", red + "abc" + reset + "def", 2, red + "ab" + reset, red + "c" + reset + "def"},
      {"escape after cut", "ab" + red + "cd" + reset, 1, "a" + red + reset,
       "b" + red + "cd" + reset},
      {"wide straddles",
       "a\u4e2d"
       "b",
       2, "a",
       "\u4e2d"
       "b"},
      {"wide fits",
       "a\u4e2d"
       "b",
       3, "a\u4e2d", "b"},
      {"cluster kept whole", "e\u0301f", 1, "e\u0301", "f"},
      {"ascii run up to a mark", "abce\u0301f", 4, "abce\u0301", "f"},
      {"ascii run cut before a mark", "abce\u0301f", 3, "abc", "e\u0301f"},
      {"cut inside a run after escapes", red + "abcdef" + reset + "gh", 3, red + "abc" + reset,
       red + "def" + reset + "gh"},
      {"braille cluster kept whole", "\u2801\u0301\u2802", 1, "\u2801\u0301", "\u2802"},
      // What shows nothing at the cut belongs to the cut part, so the two parts never share it.
      {"nothing-width at the cut",
       "ab\x01"
       "c",
       2, "ab\x01", "c"},
      {"nothing-width at the start",
       "\x01"
       "ab",
       0, "\x01", "ab"},
      {"nothing-width, negative",
       "\x01"
       "ab",
       -1, "\x01", "ab"},
      {"mark after an escape at the cut", "ab" + red + "\u0301c", 2, "ab" + red + "\u0301",
       red + "c"},
  };
  // The name identifies the failing row, as EXPECT_EQ lets the loop go on.
  for (const auto& c : cases) {
    EXPECT_EQ(Truncate(c.line, c.n), c.truncated) << c.name;
    EXPECT_EQ(DropLeft(c.line, c.n), c.dropped) << c.name;
  }
}

// The title's text "t" goes with its OSC sequence, up to and including the BEL, while the space
// before it stays.
TEST(StripAnsi, LeavesTheVisibleText) {
  EXPECT_EQ(StripAnsi("\x1b[3;38;2;1;2;3mh\x1b[0m \x1b]0;t\a\u2588"), "h \u2588");
  // A newline is not an escape sequence and is kept.
  EXPECT_EQ(StripAnsi("plain\n"), "plain\n");
}

}  // namespace
}  // namespace kestu::style
