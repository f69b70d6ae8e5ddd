#include "lib/web/basic_auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace kestu::web {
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
      {"Basic YWxpY2U=", std::nullopt},              // no colon
      {"Basic YWxpY2U6czNjcmV0AHg=", std::nullopt},  // "alice:s3cret\0x"
      {"Basic YWwAY2U6czNjcmV0", std::nullopt},      // "al\0ce:s3cret"
      {"Basic YWxpY2U6czNjcmV0=", std::nullopt},     // bad padding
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
    // Regression: crypt(3) stops at a NUL, so "alice:s3cret\0x" passed as alice's password.
    EXPECT_FALSE(auth.Allows("Basic YWxpY2U6czNjcmV0AHg=")) << round;
    EXPECT_FALSE(auth.Allows("Basic YWxpY2U=")) << round;
  }
}

// A stand-in for bcrypt that records how many checks ran at once and how many ran at all.
struct CountingCheck {
  std::atomic<int> running{0}, peak{0}, calls{0};
  bool operator()(const std::string& password, const std::string& hash) {
    ++calls;
    int now = ++running;
    for (int seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    --running;
    return CheckPassword(password, hash);
  }
};

void FromThreads(int n, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back(body, i);
  for (auto& t : threads) t.join();
}

// Regression: every connection ran bcrypt at once, so a flood of wrong passwords took every
// core; and a wrong password was checked afresh each time it came.
TEST(BasicAuth, AFloodOfGuessesRunsTwoChecksAtATimeAndEachGuessOnce) {
  CountingCheck counted;
  auto slots = std::make_shared<CheckSlots>(kMaxPasswordChecks);
  auto check = [&](const std::string& p, const std::string& h) { return counted(p, h); };
  BasicAuth auth({{"alice", kHash}}, slots, check);
  // Twelve different wrong passwords ("alice:wrong0" ... "alice:wrong11"), four times each.
  const std::vector<std::string> guesses = {
      "YWxpY2U6d3Jvbmcw", "YWxpY2U6d3Jvbmcx", "YWxpY2U6d3Jvbmcy",     "YWxpY2U6d3Jvbmcz",
      "YWxpY2U6d3Jvbmc0", "YWxpY2U6d3Jvbmc1", "YWxpY2U6d3Jvbmc2",     "YWxpY2U6d3Jvbmc3",
      "YWxpY2U6d3Jvbmc4", "YWxpY2U6d3Jvbmc5", "YWxpY2U6d3JvbmcxMA==", "YWxpY2U6d3JvbmcxMQ=="};
  std::atomic<int> allowed{0};
  auto guess = [&](int i) {
    allowed += auth.Allows("Basic " + guesses[static_cast<std::size_t>(i) % guesses.size()]);
  };
  FromThreads(static_cast<int>(guesses.size()), guess);
  EXPECT_LE(counted.peak, static_cast<int>(kMaxPasswordChecks));
  EXPECT_EQ(counted.calls, static_cast<int>(guesses.size()));
  // The same guesses again are answered from what the first round remembered.
  FromThreads(36, guess);
  EXPECT_EQ(allowed, 0);
  EXPECT_EQ(counted.calls, static_cast<int>(guesses.size()));

  // The slots are the server's, not one user list's: a second list shares them.
  BasicAuth reloaded({{"alice", kHash}}, slots, check);
  counted.peak = 0;
  FromThreads(8, [&](int i) {
    (i % 2 == 0 ? auth : reloaded).Allows("Basic " + guesses[static_cast<std::size_t>(i)]);
  });
  EXPECT_LE(counted.peak, static_cast<int>(kMaxPasswordChecks));
  EXPECT_TRUE(reloaded.Allows("Basic YWxpY2U6czNjcmV0"));
}

// Regression: every reload started with nothing remembered, so a right password waited
// behind a flood of guesses for its bcrypt check after each SIGHUP.
TEST(BasicAuth, AReloadKeepsTheChecksOfUsersWhoseHashStayed) {
  // "s3cret" again, under another salt: a changed hash for the same password.
  constexpr const char* kOtherHash = "$2b$04$bYAMHpO7yLfnaG7aTF/Dzul9f7mffwv/Aqohgfg/FtzQc2uqOkB0G";
  CountingCheck counted;
  auto check = [&](const std::string& p, const std::string& h) { return counted(p, h); };
  BasicAuth first({{"alice", kHash}, {"bob", kHash}, {"dave", kHash}}, nullptr, check);
  for (const char* header : {"Basic YWxpY2U6czNjcmV0",   // alice:s3cret
                             "Basic YWxpY2U6d3Jvbmc=",   // alice:wrong
                             "Basic Ym9iOnMzY3JldA==",   // bob:s3cret
                             "Basic Y2Fyb2w6czNjcmV0",   // carol:s3cret, unknown so far
                             "Basic ZXZlOnMzY3JldA==",   // eve:s3cret, unknown for good
                             "Basic ZGF2ZTpzM2NyZXQ="})  // dave:s3cret
    first.Allows(header);
  // alice stays as she was, bob gets a new hash, carol comes in and dave goes.
  BasicAuth reloaded({{"alice", kHash}, {"bob", kOtherHash}, {"carol", kHash}}, first);
  struct Case {
    const char* what;
    const char* header;
    bool allowed;
    bool checked_again;
  };
  const Case cases[] = {
      {"unchanged user, right password", "Basic YWxpY2U6czNjcmV0", true, false},
      {"unchanged user, wrong password", "Basic YWxpY2U6d3Jvbmc=", false, false},
      {"changed hash", "Basic Ym9iOnMzY3JldA==", true, true},
      {"user added", "Basic Y2Fyb2w6czNjcmV0", true, true},
      {"still unknown", "Basic ZXZlOnMzY3JldA==", false, false},
      {"user removed", "Basic ZGF2ZTpzM2NyZXQ=", false, true},
  };
  for (const Case& c : cases) {
    int before = counted.calls;
    EXPECT_EQ(reloaded.Allows(c.header), c.allowed) << c.what;
    EXPECT_EQ(counted.calls - before, c.checked_again ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace kestu::web
