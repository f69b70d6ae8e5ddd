#include "lib/term/workers.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "lib/term/syserror.h"

namespace term {

std::expected<std::unique_ptr<Mailbox>, std::string> Mailbox::Open() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected("wake-up event: " + SystemError(errno));
  return std::unique_ptr<Mailbox>(new Mailbox(fd));
}

Mailbox::~Mailbox() { close(wake_fd_); }

void Mailbox::Post(Delivery delivery) {
  {
    std::lock_guard lock(mu_);
    items_.push_back(std::move(delivery));
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

std::deque<Delivery> Mailbox::Take() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
  std::lock_guard lock(mu_);
  return std::exchange(items_, {});
}

Workers::~Workers() {
  stop_.Stop();
  for (auto& [id, thread] : threads_) thread.join();
}

void Workers::Start(Cmd cmd) {
  if (!cmd) return;
  uint64_t id = next_id_++;
  threads_.emplace(id, std::thread([this, id, cmd = std::move(cmd)] {
                     SetCurrentStopSignal(&stop_);
                     mailbox_.Post(Delivery{id, cmd()});
                   }));
}

void Workers::Finished(uint64_t worker) {
  auto it = threads_.find(worker);
  if (it == threads_.end()) return;
  it->second.join();
  threads_.erase(it);
}

}  // namespace term
