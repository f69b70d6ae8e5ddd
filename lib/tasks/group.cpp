/*
 * Holds back the newest task and gives the one before it to the pool; waiting runs the held task
 * inline, then blocks until the started ones are done.
 */
#include "lib/tasks/group.h"

#include <utility>

#include "lib/tasks/pool.h"

namespace kestu::tasks {

Group::~Group() { WaitForAll(); }

void Group::Run(std::function<void()> task) {
  if (last_) Start(std::exchange(last_, nullptr));
  last_ = std::move(task);
}

void Group::Wait() {
  WaitForAll();
  std::exception_ptr failed;
  {
    std::lock_guard lock(mu_);
    // Taking the exception out leaves the group clean for reuse.
    failed = std::exchange(failed_, nullptr);
  }
  if (failed) std::rethrow_exception(failed);
}

void Group::WaitForAll() {
  if (last_) {
    try {
      std::exchange(last_, nullptr)();
    } catch (...) {
      Keep(std::current_exception());
    }
  }
  running_.WaitForNone();
}

void Group::Keep(std::exception_ptr failed) {
  std::lock_guard lock(mu_);
  if (!failed_) failed_ = std::move(failed);
}

void Group::Start(std::function<void()> task) {
  // Counted before the pool gets the task, so Done cannot come first.
  running_.Add();
  Pool::Shared().Run(std::move(task), [this](std::exception_ptr failed) {
    if (failed) Keep(std::move(failed));
    running_.Done();
  });
}

}  // namespace kestu::tasks
