#pragma once

// A count of tasks in progress that can be waited down to none, and used again afterwards.

#include <condition_variable>
#include <mutex>

namespace kestu::tasks {

class Pending {
 public:
  void Add();
  void Done();
  void WaitForNone();

 private:
  std::mutex mu_;
  std::condition_variable none_;
  int count_ = 0;
};

}  // namespace kestu::tasks
