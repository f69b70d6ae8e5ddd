/*
 * Runs a table of texts through Sanitize and IsClean: control characters and each byte that is no
 * part of valid UTF-8 must come out as "?", and other text unchanged.
 */
#include "lib/text/sanitize.h"

#include <gtest/gtest.h>

namespace text = kestu::text;

namespace {

struct Case {
  const char* name;
  std::string in;
  std::string want;
};

TEST(Sanitize, ReplacesControlsAndInvalidBytes) {
  const Case cases[] = {
      {"plain ascii", "python train.py --lr 0.1", "python train.py --lr 0.1"},
      {"empty", "", ""},
      {"escape sequence", "\x1b[31mred\x1b[0m", "?[31mred?[0m"},
      {"tab newline cr", "a\tb\nc\r", "a?b?c?"},
      {"nul and del", std::string("a\0b\x7f", 4), "a?b?"},
      {"c1 control U+009B",
       "x\xc2\x9b"
       "2J",
       "x?2J"},
      {"valid multibyte kept", "caf\xc3\xa9 \xe4\xb8\xad", "caf\xc3\xa9 \xe4\xb8\xad"},
      {"lone continuation byte", "a\x80z", "a?z"},
      {"truncated sequence", "a\xe4\xb8", "a??"},
      {"overlong encoding", "\xc0\xaf", "??"},
      {"surrogate", "\xed\xa0\x80", "???"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Sanitize(c.in), c.want) << c.name;
    // IsClean must hold exactly when Sanitize changes nothing.
    EXPECT_EQ(text::IsClean(c.in), c.in == c.want) << c.name;
  }
}

}  // namespace
