#include "lib/tasks/pool.h"

#include <system_error>
#include <utility>

#include "lib/tasks/signal_stack.h"

namespace kestu::tasks {
namespace {

std::exception_ptr RunCatching(const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

Pool& Pool::Shared() {
  static Pool pool;
  return pool;
}

Pool::~Pool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  for (auto& worker : workers_) worker->wake.notify_one();
  for (auto& worker : workers_) worker->thread.join();
}

void Pool::Run(std::function<void()> task, Then then) {
  std::unique_lock lock(mu_);
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->task = std::move(task);
    worker->then = std::move(then);
    worker->wake.notify_one();
    return;
  }
  auto worker = std::make_unique<Worker>();
  worker->task = std::move(task);
  worker->then = std::move(then);
  try {
    worker->thread = std::thread(&Pool::Serve, this, std::ref(*worker));
  } catch (const std::system_error&) {
    lock.unlock();
    std::exception_ptr failed = RunCatching(worker->task);
    if (worker->then) worker->then(failed);
    return;
  }
  workers_.push_back(std::move(worker));
}

size_t Pool::Threads() const {
  std::lock_guard lock(mu_);
  return workers_.size();
}

void Pool::Serve(Worker& worker) {
  // A crash handler runs even when a task overflowed this thread's stack.
  SignalStack signal_stack;
  std::unique_lock lock(mu_);
  for (;;) {
    worker.wake.wait(lock, [&] { return worker.task || stopping_; });
    if (!worker.task) return;
    std::function<void()> task = std::exchange(worker.task, nullptr);
    Then then = std::exchange(worker.then, nullptr);
    lock.unlock();
    std::exception_ptr failed = RunCatching(task);
    task = nullptr;  // an idle thread keeps nothing of its last task
    lock.lock();
    idle_.push_back(&worker);
    if (!then) continue;
    // The next task may be handed to this thread while `then` runs; it is served right after.
    lock.unlock();
    then(std::exchange(failed, nullptr));
    then = nullptr;
    lock.lock();
  }
}

}  // namespace kestu::tasks
