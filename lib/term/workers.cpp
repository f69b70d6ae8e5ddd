#include "lib/term/workers.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "lib/tasks/pool.h"
#include "lib/term/syserror.h"

namespace term {

std::expected<std::unique_ptr<Mailbox>, std::string> Mailbox::Open() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected("wake-up event: " + SystemError(errno));
  return std::unique_ptr<Mailbox>(new Mailbox(fd));
}

Mailbox::~Mailbox() { close(wake_fd_); }

void Mailbox::Post(Msg msg) {
  {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(msg));
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

std::deque<Msg> Mailbox::Take() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
  std::lock_guard lock(mu_);
  return std::exchange(items_, {});
}

Workers::~Workers() {
  stop_.Stop();
  std::unique_lock lock(mu_);
  done_.wait(lock, [this] { return running_ == 0; });
}

void Workers::Start(Cmd cmd) {
  if (!cmd) return;
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  tasks::Pool::Shared().Run(
      [this, cmd = std::move(cmd)] {
        SetCurrentStopSignal(&stop_);
        Msg msg = cmd();
        SetCurrentStopSignal(nullptr);
        mailbox_.Post(std::move(msg));
      },
      [this] { Done(); });
}

void Workers::Done() {
  // Notified under the lock, so the destructor cannot return before this call let go of it.
  std::lock_guard lock(mu_);
  if (--running_ == 0) done_.notify_all();
}

}  // namespace term
