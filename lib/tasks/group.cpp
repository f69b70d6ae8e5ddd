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
  running_.WaitForNone();
}

void Group::Start(std::function<void()> task) {
  running_.Add();
  Pool::Shared().Run(std::move(task), [this] { running_.Done(); });
}

}  // namespace tasks
