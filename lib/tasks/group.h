#pragma once

// A group of tasks that run side by side and are all finished when the group is waited for.

#include <functional>

#include "lib/tasks/pending.h"

namespace tasks {

// Every task but the last runs on a thread of the shared pool, started when the next task is
// added, so tasks start in the order they were added. The last one runs on the waiting
// thread, which would otherwise only block: a group of one task uses no other thread at all.
class Group {
 public:
  Group() = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group() { Wait(); }

  void Run(std::function<void()> task);
  // Runs the last task added, then waits for the others. The group can be used again
  // afterwards.
  void Wait();

 private:
  void Start(std::function<void()> task);

  std::function<void()> last_;
  Pending running_;
};

}  // namespace tasks
