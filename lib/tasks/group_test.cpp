#include "lib/tasks/group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "lib/tasks/pool.h"

namespace kestu::tasks {
namespace {

// Each task waits until every task of the group has started, so the group finishes only if
// they all run at once (a group that ran them one after another would time out here).
class Rendezvous {
 public:
  explicit Rendezvous(int parties) : left_(parties) {}
  bool Arrive() {
    std::unique_lock lock(mu_);
    if (--left_ == 0) cv_.notify_all();
    return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return left_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_;
};

TEST(Group, TasksRunSideBySideAndAreDoneAfterWait) {
  for (int n : {1, 2, 5}) {
    Rendezvous all(n);
    std::atomic<int> met = 0;
    std::mutex mu;
    std::set<std::thread::id> threads;
    Group g;
    for (int i = 0; i < n; ++i) {
      g.Run([&] {
        if (all.Arrive()) ++met;
        std::lock_guard lock(mu);
        threads.insert(std::this_thread::get_id());
      });
    }
    g.Wait();
    EXPECT_EQ(met, n) << n << " tasks";
    EXPECT_EQ(threads.size(), static_cast<size_t>(n)) << "one thread each";
    EXPECT_TRUE(threads.contains(std::this_thread::get_id()))
        << "the last runs on the waiting thread";
  }
}

// A task that throws, on a pool thread or on the waiting one, leaves the others to finish;
// Wait then throws its exception, and the group and the pool's threads can be used again.
TEST(Group, AnExceptionOfATaskIsThrownByWaitOnceAllAreDone) {
  for (int thrower : {0, 2}) {  // the first task runs on the pool, the last one inline
    SCOPED_TRACE(thrower);
    std::atomic<int> done = 0;
    Group g;
    for (int i = 0; i < 3; ++i) {
      g.Run([&, i] {
        if (i == thrower) throw std::runtime_error("task " + std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++done;
      });
    }
    try {
      g.Wait();
      ADD_FAILURE() << "Wait did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "task " + std::to_string(thrower));
    }
    EXPECT_EQ(done, 2) << "the other tasks finished first";
    g.Run([&] { ++done; });
    g.Run([&] { ++done; });
    g.Wait();
    EXPECT_EQ(done, 4);
  }
}

TEST(Group, DestructionWaitsAndAGroupCanBeReused) {
  std::atomic<int> done = 0;
  {
    Group g;
    for (int i = 0; i < 3; ++i) g.Run([&] { ++done; });
  }
  EXPECT_EQ(done, 3);
  Group g;
  g.Run([&] { ++done; });
  g.Wait();
  g.Wait();
  g.Run([&] { ++done; });
  g.Wait();
  EXPECT_EQ(done, 5);
}

TEST(Group, LaterGroupsRunOnTheThreadsEarlierOnesLeft) {
  auto group_of = [](int n) {
    Rendezvous all(n);
    Group g;
    for (int i = 0; i < n; ++i) g.Run([&] { all.Arrive(); });
  };
  group_of(4);
  const size_t threads = Pool::Shared().Threads();
  for (int round = 0; round < 20; ++round) group_of(4);
  EXPECT_EQ(Pool::Shared().Threads(), threads);
  group_of(6);
  EXPECT_GT(Pool::Shared().Threads(), threads) << "a busy pool grows instead of queueing";
}

TEST(Pool, APoolEndsWithItsTasksDone) {
  std::atomic<int> done = 0;
  {
    Pool pool;
    for (int i = 0; i < 3; ++i) {
      pool.Run([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++done;
      });
    }
  }
  EXPECT_EQ(done, 3);
}

}  // namespace
}  // namespace kestu::tasks
