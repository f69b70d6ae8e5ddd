#pragma once

// Threads kept for the next task once their task is done. Every refresh runs a handful of
// short tasks side by side; starting and ending a thread for each costs more than most of
// them do. A task is never queued behind another one: it gets an idle thread or a new one, so
// tasks run side by side exactly as they would on threads of their own.

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kestu::tasks {

class Pool {
 public:
  // The process's pool, made on first use. Its threads end when the process exits.
  static Pool& Shared();

  Pool() = default;
  // Waits for the tasks in progress, then ends every thread.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Starts `task` on an idle thread, or on a new one when none is idle, and calls `then` on
  // that thread once the thread is free for the next task: whoever waits for `then` finds the
  // thread idle again. When no thread can be started, both run on the calling thread before
  // Run returns. An exception that escapes `task` is handed to `then` (null when none did),
  // so it reaches whoever waits instead of ending the process; without `then` it is dropped.
  using Then = std::function<void(std::exception_ptr)>;
  void Run(std::function<void()> task, Then then = nullptr);

  // Threads made so far: the most tasks that were ever in progress at once.
  size_t Threads() const;

 private:
  struct Worker {
    std::function<void()> task;
    Then then;
    std::condition_variable wake;
    std::thread thread;
  };

  void Serve(Worker& worker);

  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
  bool stopping_ = false;
};

}  // namespace kestu::tasks
