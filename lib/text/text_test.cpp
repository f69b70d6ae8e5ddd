#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lib/text/repeat.h"
#include "lib/text/space.h"
#include "lib/text/split.h"
#include "lib/text/syserror.h"

namespace {

using Pieces = std::vector<std::string_view>;

TEST(Split, KeepsEmptyPieces) {
  EXPECT_EQ(text::Split("", ':'), Pieces{""});
  EXPECT_EQ(text::Split("a::b:", ':'), (Pieces{"a", "", "b", ""}));
  EXPECT_EQ(text::Split(":a", ':'), (Pieces{"", "a"}));
  EXPECT_EQ(text::Join({"a", "", "b"}, ','), "a,,b");
  EXPECT_EQ(text::Join({}, ','), "");
}

TEST(Space, UnicodeAndAsciiWhiteSpace) {
  const std::string mixed = " \t\xc2\xa0 a b\r\n\xe3\x80\x80";
  EXPECT_EQ(text::TrimSpace(mixed), "a b");
  EXPECT_EQ(text::TrimAsciiSpace(mixed), "\xc2\xa0 a b\r\n\xe3\x80\x80");
  EXPECT_EQ(text::TrimSpace("\xc2"), "\xc2");  // a cut-off sequence is not white space
  EXPECT_EQ(text::TrimAsciiSpace("\v\f x \r"), "x");
  EXPECT_EQ(text::TrimChar("\n\na\n", '\n'), "a");

  const std::string words =
      "  a \t b\xe2\x80\x83"
      "c  ";
  EXPECT_EQ(text::Fields(words), (Pieces{"a", "b", "c"}));
  EXPECT_EQ(text::AsciiFields(words), (Pieces{"a",
                                              "b\xe2\x80\x83"
                                              "c"}));
  EXPECT_TRUE(text::Fields(" \t ").empty());
  EXPECT_TRUE(text::AsciiFields("").empty());
  EXPECT_EQ(text::AsciiLower("AbC-\xc3\x89"), "abc-\xc3\x89");
}

TEST(Repeat, NothingForACountBelowOne) {
  EXPECT_EQ(text::Repeat("─", 3), "───");
  EXPECT_EQ(text::Repeat("ab", 0), "");
  EXPECT_EQ(text::Repeat("ab", -2), "");
  EXPECT_EQ(text::Spaces(2), "  ");
  EXPECT_EQ(text::Spaces(-1), "");
}

TEST(ErrnoText, LowerCaseFirstLetterOnly) {
  EXPECT_EQ(text::ErrnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(text::ErrnoText(EREMOTEIO), "remote I/O error");
  EXPECT_EQ(text::ErrnoText(123456), "unknown error 123456");
}

}  // namespace
