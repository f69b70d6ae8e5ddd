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
  return [cmds = std::move(cmds)] { return Msg(BatchMsg{cmds}); };
}

std::chrono::system_clock::time_point NextTick(std::chrono::system_clock::time_point now,
                                               std::chrono::nanoseconds period) {
  if (period.count() <= 0) return now;
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  auto whole = since_epoch.count() / period.count();
  // Division truncates toward zero; before the epoch that rounds up instead of down.
  if (since_epoch.count() % period.count() < 0) --whole;
  auto next = std::chrono::nanoseconds((whole + 1) * period.count());
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(next));
}

Cmd Every(std::chrono::nanoseconds period,
          std::function<Msg(std::chrono::system_clock::time_point)> fn) {
  auto deadline = NextTick(std::chrono::system_clock::now(), period);
  return [deadline, fn = std::move(fn)]() -> Msg {
    if (StopSignal* stop = CurrentStopSignal()) {
      if (!stop->SleepUntil(deadline)) return {};
    } else {
      std::this_thread::sleep_until(deadline);
    }
    return fn(std::chrono::system_clock::now());
  };
}

}  // namespace kestu::term
