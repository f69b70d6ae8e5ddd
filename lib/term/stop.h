#pragma once

// The stop flag a program shares with its command threads, so that a command waiting for a
// timer wakes up as soon as the program ends instead of holding up its shutdown.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestu::term {

class StopSignal {
 public:
  void Stop();
  bool Stopped() const;
  // Sleeps until `deadline` or until Stop; false when it was stopped. The steady clock's
  // deadline is not moved by a step of the wall clock.
  bool SleepUntil(std::chrono::steady_clock::time_point deadline);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

// The stop signal of the program that runs a command on the calling thread, or null outside
// such a thread. A command has no parameter, so the program's command threads carry it here.
StopSignal* CurrentStopSignal();
void SetCurrentStopSignal(StopSignal* stop);

}  // namespace kestu::term
