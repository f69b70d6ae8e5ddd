/*
 * Checks the name cache with a lookup that counts its calls, so the count tells a kept answer from
 * a fresh one.
 */
#include "sources/users.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kestu::sources {
namespace {

using namespace std::chrono_literals;

// A lookup that knows uid 0 as "root" and counts its calls.
struct CountingLookup {
  // A pointer, since the cache stores its own copy of this functor and the count must reach the
  // test's variable.
  std::atomic<int>* calls;
  std::expected<std::string, std::string> operator()(uint32_t uid) const {
    ++*calls;
    if (uid == 0) return "root";
    if (uid == 7) return "\x1b[2Jevil";
    return std::unexpected("user: unknown userid");
  }
};

TEST(UserNames, AnswersAreKeptForAWhile) {
  std::atomic<int> calls = 0;
  UserNames users(CountingLookup{&calls}, 1h);
  EXPECT_EQ(users.Of(0), "root");
  EXPECT_EQ(users.Of(0), "root");
  EXPECT_EQ(users.Of(4000123), "");
  EXPECT_EQ(users.Of(4000123), "") << "a miss is kept too";
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(users.Of(7), "?[2Jevil");
}

TEST(UserNames, AnAnswerPastItsTimeIsAskedAgain) {
  std::atomic<int> calls = 0;
  // No age is below a keep time of zero, so even an immediate second query looks up again.
  UserNames users(CountingLookup{&calls}, 0s);
  users.Of(0);
  users.Of(0);
  EXPECT_EQ(calls, 2);
}

TEST(UserNames, SharedByThreads) {
  std::atomic<int> calls = 0;
  UserNames users(CountingLookup{&calls}, 1h);
  {
    // The jthreads join when this scope closes, so the count below is final.
    std::vector<std::jthread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&users] {
        for (uint32_t uid = 0; uid < 50; ++uid)
          EXPECT_EQ(users.Of(uid), uid == 0 ? "root" : uid == 7 ? "?[2Jevil" : "");
      });
    }
  }
  // 200 queries over 50 uids: one call per uid, whichever thread came first.
  EXPECT_EQ(calls, 50);
}

}  // namespace
}  // namespace kestu::sources
