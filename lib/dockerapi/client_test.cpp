/*
 * Checks, with no daemon involved, which ids may enter request paths and how error responses are
 * worded.
 */
#include "lib/dockerapi/client.h"

#include <gtest/gtest.h>

#include <string>

namespace kestu::dockerapi {
namespace {

TEST(IsContainerId, OnlyTwelveToSixtyFourHexDigitsPass) {
  const std::string ok[] = {"0123456789ab", "C1ED95C37822", std::string(64, 'a')};
  for (const auto& id : ok) EXPECT_TRUE(IsContainerId(id)) << id;
  // Some of these miss the length limits by one, with 11 and 65 digits; others hold a character
  // that is no hex digit. The last is built with a length of 13 so that its NUL byte belongs to
  // the text.
  const std::string bad[] = {"",
                             ".",
                             "..",
                             "0123456789a",
                             std::string(65, 'a'),
                             "0123456789ab/..",
                             "0123456789a.",
                             "../../_ping",
                             "0123456789ag",
                             "0123456789ab ",
                             "%30123456789ab",
                             std::string("0123456789ab\0", 13)};
  for (const auto& id : bad) EXPECT_FALSE(IsContainerId(id)) << id;
}

TEST(ErrorMessage, PrefersTheDaemonsMessage) {
  EXPECT_EQ(ErrorMessage(404, R"({"message":"No such container: abc"})"),
            "daemon answered 404: No such container: abc");
  EXPECT_EQ(ErrorMessage(500, "boom\n"), "daemon answered 500: boom");
  EXPECT_EQ(ErrorMessage(502, ""), "daemon answered 502");
  // The JSON escape becomes a real escape byte only on parsing, so this holds only if the text is
  // sanitized after decoding.
  EXPECT_EQ(ErrorMessage(400, "{\"message\":\"bad\\u001b[2J\"}"), "daemon answered 400: bad?[2J");
}

}  // namespace
}  // namespace kestu::dockerapi
