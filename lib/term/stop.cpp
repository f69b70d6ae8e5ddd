/*
 * Keeps a stop flag under a mutex so that sleepers can wake early, plus a per-thread pointer
 * through which a command finds its flag.
 */
#include "lib/term/stop.h"

#include <thread>

namespace kestu::term {
namespace {
thread_local StopSignal* current_stop = nullptr;
}  // namespace

void StopSignal::Stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::Stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

bool StopSignal::SleepUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  // The flag is tested before the first wait, so an earlier Stop returns at once.
  cv_.wait_until(lock, deadline, [this] { return stopped_; });
  return !stopped_;
}

StopSignal* CurrentStopSignal() { return current_stop; }
void SetCurrentStopSignal(StopSignal* stop) { current_stop = stop; }

}  // namespace kestu::term
