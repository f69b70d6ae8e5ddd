#include "lib/tasks/group.h"

#include <utility>

#include "lib/tasks/pool.h"

namespace tasks {

void Group::Run(std::function<void()> task) {
  if (last_) Start(std::exchange(last_, nullptr));
  last_ = std::move(task);
}

void Group::Wait() {
  if (last_) std::exchange(last_, nullptr)();
  std::unique_lock lock(mu_);
  done_.wait(lock, [this] { return running_ == 0; });
}

void Group::Start(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  Pool::Shared().Run(std::move(task), [this] { Done(); });
}

void Group::Done() {
  // Notified under the lock: the waiter cannot return, and end the group, before this call
  // has let go of it.
  std::lock_guard lock(mu_);
  if (--running_ == 0) done_.notify_all();
}

}  // namespace tasks
