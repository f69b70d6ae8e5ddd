#include "lib/tasks/group.h"

#include <system_error>
#include <utility>

namespace tasks {

void Group::Run(std::function<void()> task) {
  if (last_) Start(std::exchange(last_, nullptr));
  last_ = std::move(task);
}

void Group::Wait() {
  if (last_) std::exchange(last_, nullptr)();
  threads_.clear();  // joins
}

void Group::Start(std::function<void()> task) {
  try {
    threads_.emplace_back(task);
  } catch (const std::system_error&) {
    task();
  }
}

}  // namespace tasks
