#pragma once

// A group of tasks that run side by side and are all finished when the group is waited for.

#include <exception>
#include <functional>
#include <mutex>

#include "lib/tasks/pending.h"

namespace kestu::tasks {

// Every task but the last runs on a thread of the shared pool, started when the next task is
// added, so tasks start in the order they were added. The last one runs on the waiting
// thread, which would otherwise only block: a group of one task uses no other thread at all.
//
// An exception that escapes a task is kept and thrown again by Wait once every task is done,
// as if the tasks had run one after another on the waiting thread: it reaches the waiter's own
// handling instead of ending the process. When several tasks throw, the first kept wins.
class Group {
 public:
  Group() = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  // Waits for the tasks; an exception kept from them is dropped, as a destructor cannot throw.
  ~Group();

  void Run(std::function<void()> task);
  // Runs the last task added, then waits for the others. The group can be used again
  // afterwards.
  void Wait();

 private:
  void Start(std::function<void()> task);
  void WaitForAll();
  void Keep(std::exception_ptr failed);

  std::function<void()> last_;
  Pending running_;
  std::mutex mu_;
  std::exception_ptr failed_;
};

}  // namespace kestu::tasks
