#include <gtest/gtest.h>

#include <atomic>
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

TEST(Every, StopWakesAPendingTimer) {
  StopSignal stop;
  Cmd cmd = Every(std::chrono::hours(24), [](TimePoint) { return Msg(1); });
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
