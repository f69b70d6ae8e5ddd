#include "lib/exec/cancel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "lib/exec/exec.h"

namespace kestu::exec {
namespace {

std::atomic<bool> cancelled{false};

// Made on first use and kept for the life of the process: every run in progress polls it.
int Event() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

}  // namespace

void CancelAll() {
  cancelled.store(true);
  // Never read: once written it stays readable, so every later poll returns at once too.
  const int fd = Event();
  if (fd < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

bool Cancelled() { return cancelled.load(); }

Canceller::Canceller() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Canceller::~Canceller() {
  if (fd_ >= 0) ::close(fd_);
}

void Canceller::Cancel() {
  cancelled_.store(true);
  if (fd_ < 0) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

bool Canceller::Cancelled() const { return cancelled_.load(); }

int CancelFd() { return Event(); }

}  // namespace kestu::exec
