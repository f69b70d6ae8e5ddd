/*
 * Checks the text helpers on their edge cases: empty input, separators at the ends, multibyte
 * white space, counts below one, and numbers that name no error or signal. The last test compares
 * the error and signal texts with the C library's own and is built only where glibc offers them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "lib/text/repeat.h"
#include "lib/text/space.h"
#include "lib/text/split.h"
#include "lib/text/syserror.h"

namespace text = kestu::text;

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
  // U+00A0 near the front and U+3000 at the end are white space to the Unicode functions alone.
  const std::string mixed = " \t\xc2\xa0 a b\r\n\xe3\x80\x80";
  EXPECT_EQ(text::TrimSpace(mixed), "a b");
  // Trimming stops at the first byte that is not ASCII white space, so the "\r\n" before U+3000
  // stays too.
  EXPECT_EQ(text::TrimAsciiSpace(mixed), "\xc2\xa0 a b\r\n\xe3\x80\x80");
  EXPECT_EQ(text::TrimSpace("\xc2"), "\xc2");  // a cut-off sequence is not white space
  EXPECT_EQ(text::TrimAsciiSpace("\v\f x \r"), "x");
  EXPECT_EQ(text::TrimChar("\n\na\n", '\n'), "a");

  // The literal is broken after \x83 because a "c" right behind it would be read as another hex
  // digit of the escape.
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
  // The count is of whole texts, not bytes: this character takes three bytes in UTF-8.
  EXPECT_EQ(text::Repeat("─", 3), "───");
  EXPECT_EQ(text::Repeat("ab", 0), "");
  EXPECT_EQ(text::Repeat("ab", -2), "");
  EXPECT_EQ(text::Spaces(2), "  ");
  EXPECT_EQ(text::Spaces(-1), "");
}

TEST(ErrnoText, LowerCaseFirstLetterOnly) {
  EXPECT_EQ(text::ErrnoText(ENOENT), "no such file or directory");
  // The capitals of "I/O" must survive, so lowering the whole text would fail here.
  EXPECT_EQ(text::ErrnoText(EREMOTEIO), "remote I/O error");
  EXPECT_EQ(text::ErrnoText(123456), "unknown error 123456");
  EXPECT_EQ(text::ErrnoText(-1), "unknown error -1");
}

TEST(SignalDescription, StandardSignalsOnly) {
  EXPECT_EQ(text::SignalDescription(SIGKILL), "Killed");
  EXPECT_EQ(text::SignalDescription(SIGTERM), "Terminated");
  // These are numbers below the first signal, both ends of the real-time range, and numbers above
  // it.
  for (int sig : {0, -1, SIGRTMIN, SIGRTMAX, 65, 1000}) {
    EXPECT_EQ(text::SignalDescription(sig), std::nullopt) << sig;
  }
}

#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 32)
// Where the C library has its own descriptions, ours are word for word the same.
TEST(SystemTexts, MatchTheCLibrarysDescriptions) {
  for (int err = 0; err < 256; ++err) {
    const char* want = ::strerrordesc_np(err);
    // A null means the library has no text for this number; ErrnoText answers "unknown error N"
    // there, so there is nothing to compare.
    if (want == nullptr) continue;
    std::string lowered = want;
    lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
    EXPECT_EQ(text::ErrnoText(err), lowered) << "errno " << err;
  }
  // Here a null is compared as well: a number the library does not describe must give nothing.
  for (int sig = 0; sig <= 64; ++sig) {
    const char* want = ::sigdescr_np(sig);
    EXPECT_EQ(text::SignalDescription(sig),
              want ? std::optional<std::string_view>(want) : std::nullopt)
        << "signal " << sig;
  }
}
#endif

}  // namespace
