#pragma once

// An alternate signal stack for the calling thread while the object lives, so that a crash
// handler installed with SA_ONSTACK still runs when the fault is the thread's own stack
// running out. A thread that has one already (a sanitizer gives its threads one) keeps it.

#include <cstddef>

namespace kestu::tasks {

class SignalStack {
 public:
  SignalStack();
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kestu::tasks
