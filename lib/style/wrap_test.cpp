/*
 * Runs Wrap over a table of lines and limits, comparing the exact pieces and then their widths.
 * The rows cover dropped spaces, hard breaks, and sequences or control bytes that must survive a
 * break.
 */
#include "lib/style/wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/style/style.h"

namespace kestu::style::detail {
namespace {

using Lines = std::vector<std::string>;

// In the last row ESC and the space form one piece of no width, so "0" and six invalid bytes fill
// the 7 columns and three bytes are left over.
TEST(Wrap, BreaksAtSpacesAndKeepsWhatHasNoWidth) {
  const std::string red = "\x1b[31m";
  struct Case {
    const char* name;
    std::string line;
    int limit;
    Lines want;
  } cases[] = {
      {"fits", "ab cd", 5, {"ab cd"}},
      {"break at a space", "ab cd", 4, {"ab", "cd"}},
      {"spaces at a break dropped", "ab   cd", 2, {"ab", "cd"}},
      {"leading spaces kept", "  ab cd", 5, {"  ab", "cd"}},
      {"hard break", "abcdef", 4, {"abcd", "ef"}},
      {"colour between words starts the next line",
       "aaaa " + red + " bbbb",
       4,
       {"aaaa", red + "bbbb"}},
      {"control byte after a break", "\x81 \x01", 1, {"\x81", "\x01"}},
      {"colour at the end", "ab cd " + red, 2, {"ab", "cd", red}},
      {"space inside a title is not a break",
       "ab \x1b]0;my title\a"
       "cdef gh",
       5,
       {"ab",
        "\x1b]0;my title\a"
        "cdef",
        "gh"}},
      {"space inside a two-byte escape is not a break",
       "\x1b 0\xff\xff\xff\xff\xff\xff\xff\xff\xff",
       7,
       {"\x1b 0\xff\xff\xff\xff\xff\xff", "\xff\xff\xff"}},
  };
  for (const auto& c : cases) {
    const Lines got = Wrap(c.line, c.limit);
    EXPECT_EQ(got, c.want) << c.name;
    // Holds because no cluster here is wider than its limit; a two-column character at limit 1
    // would exceed it.
    for (const auto& l : got) EXPECT_LE(Width(l), c.limit) << c.name << ": " << l;
  }
}

}  // namespace
}  // namespace kestu::style::detail
