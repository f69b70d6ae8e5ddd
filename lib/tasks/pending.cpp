#include "lib/tasks/pending.h"

namespace kestu::tasks {

void Pending::Add() {
  std::lock_guard lock(mu_);
  ++count_;
}

void Pending::Done() {
  // Notified under the lock: a waiter cannot return, and end this object, before Done has let
  // go of it.
  std::lock_guard lock(mu_);
  if (--count_ == 0) none_.notify_all();
}

void Pending::WaitForNone() {
  std::unique_lock lock(mu_);
  none_.wait(lock, [this] { return count_ == 0; });
}

}  // namespace kestu::tasks
