#pragma once

// A group of tasks that run side by side and are all finished when the group is waited for.

#include <functional>
#include <thread>
#include <vector>

namespace tasks {

// Every task but the last runs on a thread of its own, started when the next task is added,
// so tasks start in the order they were added. The last one runs on the waiting thread,
// which would otherwise only block: a group of one task starts no thread at all. A task that
// can get no thread runs on the adding thread instead.
class Group {
 public:
  Group() = default;
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group() { Wait(); }

  void Run(std::function<void()> task);
  // Runs the last task added, then joins the others. The group can be used again afterwards.
  void Wait();

 private:
  void Start(std::function<void()> task);

  std::function<void()> last_;
  std::vector<std::jthread> threads_;
};

}  // namespace tasks
