#include "lib/web/basic_auth.h"

#include <gtest/gtest.h>

namespace web {
namespace {

// "s3cret" at bcrypt cost 4, so that the tests stay fast.
constexpr const char* kHash = "$2b$04$YPrXK8XH29772fAzRu.JFe4eeJ/O35i.Wtgoa1FpTdy37M5wZNm6K";

TEST(DecodeBasicAuth, Values) {
  struct Case {
    const char* header;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {"Basic YWxpY2U6czNjcmV0", {{"alice", "s3cret"}}},
      {"basic YWxpY2U6czNjcmV0", {{"alice", "s3cret"}}},
      {"  BASIC   YWxpY2U6czNjcmV0  ", {{"alice", "s3cret"}}},
      // Optional white space is space and tab only.
      {"\tBasic\tYWxpY2U6czNjcmV0\t", {{"alice", "s3cret"}}},
      {"Basic\nYWxpY2U6czNjcmV0", std::nullopt},
      {"Basic\vYWxpY2U6czNjcmV0", std::nullopt},
      {"Basic YWxpY2U6czNjcmV0\r", std::nullopt},
      {"Basic YTpiOmM=", {{"a", "b:c"}}},  // the password may hold colons
      {"Basic OnB3", {{"", "pw"}}},
      {"Basic YTo=", {{"a", ""}}},
      {"Basic YWxpY2U=", std::nullopt},           // no colon
      {"Basic YWxpY2U6czNjcmV0=", std::nullopt},  // bad padding
      {"Basic YW=xp", std::nullopt},
      {"Basic ====", std::nullopt},
      {"Basic Y*xpY2U6", std::nullopt},
      {"Basic", std::nullopt},
      {"Basic ", std::nullopt},
      {"Basicx YWxpY2U6czNjcmV0", std::nullopt},
      {"Bearer YWxpY2U6czNjcmV0", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = DecodeBasicAuth(c.header);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.header;
    if (got) {
      EXPECT_EQ(got->user, c.expected->first) << c.header;
      EXPECT_EQ(got->password, c.expected->second) << c.header;
    }
  }
}

TEST(CheckPassword, MatchesOnlyTheHashedPassword) {
  EXPECT_TRUE(CheckPassword("s3cret", kHash));
  EXPECT_FALSE(CheckPassword("s3cret ", kHash));
  EXPECT_FALSE(CheckPassword("", kHash));
  EXPECT_FALSE(CheckPassword("s3cret", "not a hash"));
  EXPECT_FALSE(CheckPassword("s3cret", ""));
}

TEST(BasicAuth, AllowsOnlyAKnownUserWithTheRightPassword) {
  BasicAuth auth(std::map<std::string, std::string>{{"alice", kHash}});
  // Twice each: the second answer may come from what the first one remembered.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(auth.Allows("Basic YWxpY2U6czNjcmV0")) << round;       // alice:s3cret
    EXPECT_FALSE(auth.Allows("Basic YWxpY2U6d3Jvbmc=")) << round;      // alice:wrong
    EXPECT_FALSE(auth.Allows("Basic Ym9iOnMzY3JldA==")) << round;      // bob:s3cret
    EXPECT_FALSE(auth.Allows("Basic YWxpY2U6czNjcmV0YQ==")) << round;  // alice:s3creta
    EXPECT_FALSE(auth.Allows("Basic YWxpY2U=")) << round;
  }
}

}  // namespace
}  // namespace web
