/*
 * Maps a stack and registers it with sigaltstack in the constructor; the destructor unregisters
 * and unmaps it, and must run on the same thread.
 */
#include "lib/tasks/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>

namespace kestu::tasks {

// Pages of the stack that no signal touches are never made resident.
SignalStack::SignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  const std::size_t size = std::max<std::size_t>(SIGSTKSZ, std::size_t{64} << 10);
  void* memory =
      mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, size);
    return;
  }
  // Set only once registration succeeded, so null tells the destructor to undo nothing.
  memory_ = memory;
  size_ = size;
}

SignalStack::~SignalStack() {
  if (memory_ == nullptr) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  // Disabled before the unmapping, or a signal could still arrive on unmapped pages.
  sigaltstack(&off, nullptr);
  munmap(memory_, size_);
}

}  // namespace kestu::tasks
