/*
 * Checks the command factories by calling the commands they return directly, with no program loop.
 * Batch and Quit are judged by the message they give, NextTick by a table of times, and the timers
 * by clock readings. Where a timer must be stoppable, it runs on a thread that first installs a
 * StopSignal; the test stops and joins that thread before the signal goes out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/term/program.h"
#include "lib/term/stop.h"

namespace kestu::term {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::system_clock::time_point;

Cmd Returning(int value) {
  return [value] { return Msg(value); };
}

TEST(Batch, DropsEmptyAndUnwrapsSingle) {
  EXPECT_FALSE(Batch({}));
  EXPECT_FALSE(Batch({Cmd{}, Cmd{}}));

  // With one command left, Batch returns it unwrapped, so the call gives the int 7 and not a
  // BatchMsg.
  Cmd single = Batch({Cmd{}, Returning(7), Cmd{}});
  ASSERT_TRUE(single);
  EXPECT_EQ(std::any_cast<int>(single()), 7);

  Cmd both = Batch({Returning(1), Cmd{}, Returning(2)});
  ASSERT_TRUE(both);
  Msg msg = both();
  const auto* batch = std::any_cast<BatchMsg>(&msg);
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->cmds.size(), 2u);
  EXPECT_EQ(std::any_cast<int>(batch->cmds[0]()), 1);
  EXPECT_EQ(std::any_cast<int>(batch->cmds[1]()), 2);
}

TEST(Quit, ReturnsQuitMsg) { EXPECT_EQ(Quit()().type(), typeid(QuitMsg)); }

TEST(NextTick, FirstWholeMultipleAfterNow) {
  struct Case {
    std::chrono::nanoseconds now, period, next;
  } cases[] = {
      {1'500'000'000ns, 1s, 2s},
      {1'000'000'001ns, 1s, 2s},
      // Exactly on a second: the next one, never now.
      {2s, 1s, 3s},
      {0ns, 1s, 1s},
      {7s, 5s, 10s},
      {-1'500'000'000ns, 1s, -1s},
      {-1s, 1s, 0s},
      // A period that is not positive fires at once.
      {1'500'000'000ns, 0ns, 1'500'000'000ns},
  };
  for (const Case& c : cases) {
    // For -1.5s and a period of 1s, the division gives -1 with a negative remainder, which lowers
    // it to -2; the next tick is (-2 + 1) * 1s = -1s.
    EXPECT_EQ(NextTick(TimePoint(c.now), c.period), TimePoint(c.next)) << c.now.count();
  }
}

TEST(Every, FiresOnTheGridAndPassesTheFiringTime) {
  TimePoint before = std::chrono::system_clock::now();
  Cmd cmd = Every(20ms, [](TimePoint t) { return Msg(t); });
  Msg msg = cmd();
  TimePoint fired = std::any_cast<TimePoint>(msg);
  EXPECT_GE(fired, NextTick(before, 20ms));
}

// The wall clock is stepped back an hour between the request and the wait: the tick still
// fires within its second, at the time the wall clock now reads, instead of an hour later.
TEST(Every, AWallClockSteppedBackDoesNotHoldTheTick) {
  std::atomic<int> reads{0};
  const auto ahead = std::chrono::system_clock::now() + 1h;
  WallClock wall = [&] {
    // The first read is made inside Every and fixes the wait; the later one, made when the timer
    // fires, gets the real time.
    return reads.fetch_add(1) == 0 ? ahead : std::chrono::system_clock::now();
  };
  Cmd cmd = Every(
      1s, [](TimePoint t) { return Msg(t); }, wall);
  StopSignal stop;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Msg> result;
  std::thread runner([&] {
    SetCurrentStopSignal(&stop);
    Msg msg = cmd();
    std::lock_guard lock(mu);
    result = std::move(msg);
    cv.notify_all();
  });
  {
    std::unique_lock lock(mu);
    // Not an ASSERT: returning here would destroy a joinable std::thread, which ends the process.
    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return result.has_value(); }))
        << "the tick waits for the wall clock to catch up";
  }
  // Wakes the runner if the tick has not fired, so that a failed expectation does not leave join
  // hanging.
  stop.Stop();
  runner.join();
  ASSERT_TRUE(result && result->has_value());
  EXPECT_LT(std::any_cast<TimePoint>(*result), ahead);
}

TEST(After, FiresOnceItsDelayHasPassed) {
  const auto before = std::chrono::steady_clock::now();
  Msg msg = After(30ms, [] { return Msg(5); })();
  EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms);
  EXPECT_EQ(std::any_cast<int>(msg), 5);
}

TEST(Every, StopWakesAPendingTimer) {
  StopSignal stop;
  Cmd cmd = Every(std::chrono::hours(24), [](TimePoint) { return Msg(1); });
  // Holds a value at first, so an empty result shows that the stopped timer returned without
  // calling its function.
  Msg result = Msg(0);
  std::thread runner([&] {
    SetCurrentStopSignal(&stop);
    result = cmd();
  });
  stop.Stop();
  runner.join();
  EXPECT_FALSE(result.has_value());
}

}  // namespace
}  // namespace kestu::term
