#include <thread>
#include <utility>

#include "lib/term/program.h"
#include "lib/term/stop.h"

namespace kestu::term {

Cmd Quit() {
  return [] { return Msg(QuitMsg{}); };
}

Cmd Batch(std::vector<Cmd> cmds) {
  std::erase_if(cmds, [](const Cmd& c) { return !c; });
  if (cmds.empty()) return {};
  if (cmds.size() == 1) return std::move(cmds.front());
  // Each call copies the list, so the command can be called again.
  return [cmds = std::move(cmds)] { return Msg(BatchMsg{cmds}); };
}

std::chrono::system_clock::time_point NextTick(std::chrono::system_clock::time_point now,
                                               std::chrono::nanoseconds period) {
  if (period.count() <= 0) return now;
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  auto whole = since_epoch.count() / period.count();
  // Division truncates toward zero; before the epoch that rounds up instead of down.
  if (since_epoch.count() % period.count() < 0) --whole;
  // One past the rounded-down quotient is strictly after `now`: with a period of 1s, 2s gives 3s,
  // and -1.5s rounds down to -2 and gives -1s.
  auto next = std::chrono::nanoseconds((whole + 1) * period.count());
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(next));
}

namespace {

// Sleeps until `deadline` of the steady clock, or until the program ends: false then.
bool SleepUntil(std::chrono::steady_clock::time_point deadline) {
  if (StopSignal* stop = CurrentStopSignal()) return stop->SleepUntil(deadline);
  std::this_thread::sleep_until(deadline);
  return true;
}

}  // namespace

Cmd Every(std::chrono::nanoseconds period,
          std::function<Msg(std::chrono::system_clock::time_point)> fn, WallClock wall) {
  if (!wall) wall = [] { return std::chrono::system_clock::now(); };
  const auto now = wall();
  // The tick stays aligned to the wall clock, but how long to wait is fixed now, on the steady
  // clock: a wall clock stepped back an hour must not hold the tick for that hour.
  const auto wait = NextTick(now, period) - now;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
  return [deadline, fn = std::move(fn), wall = std::move(wall)]() -> Msg {
    if (!SleepUntil(deadline)) return {};
    return fn(wall());
  };
}

Cmd After(std::chrono::nanoseconds delay, std::function<Msg()> fn) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
  return [deadline, fn = std::move(fn)]() -> Msg {
    if (!SleepUntil(deadline)) return {};
    return fn();
  };
}

}  // namespace kestu::term
