#include "utils/sysuser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace kestu::utils {
namespace {

using namespace std::chrono_literals;

// A database that knows uid 0 as "root", fails for uid 9, and counts its calls.
struct CountingLookup {
  std::atomic<int>* calls;
  std::expected<std::optional<std::string>, std::string> operator()(uint32_t uid) const {
    ++*calls;
    if (uid == 0) return "root";
    if (uid == 7) return "\x1b[2Jevil";
    if (uid == 9) return std::unexpected("account lookup: Connection refused");
    return std::nullopt;
  }
};

TEST(AccountNames, NamesMissesAndFailures) {
  std::atomic<int> calls = 0;
  AccountNames accounts(CountingLookup{&calls}, 1h, 0s);
  struct Case {
    uint32_t uid;
    std::string want;
    int calls;  // after the two lookups
  } cases[] = {
      {0, "root", 1},
      {7, "?[2Jevil", 1},
      {4000123, "4000123", 1},  // no account: the number, kept like a name
      {9, "9", 2},              // the database failed: the number, and asked again
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uid);
    calls = 0;
    EXPECT_EQ(accounts.NameOf(c.uid), c.want);
    EXPECT_EQ(accounts.NameOf(c.uid), c.want);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST(AccountNames, AnAnswerPastItsTimeIsAskedAgain) {
  std::atomic<int> calls = 0;
  AccountNames accounts(CountingLookup{&calls}, 0s);
  accounts.NameOf(0);
  accounts.NameOf(0);
  EXPECT_EQ(calls, 2);
}

// A name service that hangs on one uid holds up that uid's callers only.
TEST(AccountNames, ASlowLookupHoldsUpNoOtherUid) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> asked;
  AccountNames accounts(
      [&](uint32_t uid) -> std::expected<std::optional<std::string>, std::string> {
        if (uid == 1) {
          asked.set_value();
          released.wait();
          return "slow";
        }
        return "user" + std::to_string(uid);
      });
  std::jthread slow([&] { EXPECT_EQ(accounts.NameOf(1), "slow"); });
  asked.get_future().wait();
  auto other = std::async(std::launch::async, [&] { return accounts.NameOf(2); });
  // Without a deadline a lookup made under the lock would hang the test for good.
  ASSERT_EQ(other.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(other.get(), "user2");
  release.set_value();
}

TEST(AccountNames, SharedByThreads) {
  std::atomic<int> calls = 0;
  AccountNames accounts(CountingLookup{&calls}, 1h);
  {
    std::vector<std::jthread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&accounts] {
        for (uint32_t uid = 0; uid < 50; ++uid) {
          const std::string want = uid == 0 ? "root" : uid == 7 ? "?[2Jevil" : std::to_string(uid);
          EXPECT_EQ(accounts.NameOf(uid), want);
        }
      });
    }
  }
  // Each uid is asked at least once, and by no more than the threads that came at once.
  EXPECT_GE(calls, 50);
  EXPECT_LE(calls, 200);
}

TEST(AccountNames, TheHostsDatabase) {
  auto root = LookupAccount(0);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, "root");
  auto none = LookupAccount(4000123);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace kestu::utils
