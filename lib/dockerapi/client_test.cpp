#include "lib/dockerapi/client.h"

#include <gtest/gtest.h>

namespace dockerapi {
namespace {

TEST(EscapeContainerId, EncodesOrRejects) {
  const std::pair<std::string_view, std::string> ok[] = {
      {"4f1c2d", "4f1c2d"}, {"my_web-1.x~", "my_web-1.x~"}, {"a b?c#", "a%20b%3Fc%23"},
      {"%2e", "%252e"},     {"\xc3\xa9", "%C3%A9"},
  };
  for (auto [id, want] : ok) EXPECT_EQ(EscapeContainerId(id), want) << id;
  for (std::string_view bad : {"", "a/b", "..", "x..y", "/"})
    EXPECT_FALSE(EscapeContainerId(bad)) << bad;
}

TEST(ErrorMessage, PrefersTheDaemonsMessage) {
  EXPECT_EQ(ErrorMessage(404, R"({"message":"No such container: abc"})"),
            "daemon answered 404: No such container: abc");
  EXPECT_EQ(ErrorMessage(500, "boom\n"), "daemon answered 500: boom");
  EXPECT_EQ(ErrorMessage(502, ""), "daemon answered 502");
  EXPECT_EQ(ErrorMessage(400, "{\"message\":\"bad\\u001b[2J\"}"), "daemon answered 400: bad?[2J");
}

}  // namespace
}  // namespace dockerapi
