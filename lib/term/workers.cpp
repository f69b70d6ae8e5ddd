/*
 * Runs commands on pool threads and carries their messages back to the loop. Each command's
 * result, or the text of what it threw, is posted to the mailbox, whose eventfd becomes readable
 * until Take empties it.
 */
#include "lib/term/workers.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <utility>

#include "lib/tasks/pool.h"
#include "lib/text/syserror.h"

namespace kestu::term {

std::expected<std::unique_ptr<Mailbox>, std::string> Mailbox::Open() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected("wake-up event: " + text::ErrnoText(errno));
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
  // The counter is cleared before the items are taken: a Post in between causes at worst a wake-up
  // with nothing to take. The other way round, its wake-up could be lost.
  [[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
  std::lock_guard lock(mu_);
  return std::exchange(items_, {});
}

namespace {

Msg RunCommand(const Cmd& cmd) {
  try {
    return cmd();
  } catch (const std::exception& e) {
    return CommandFailedMsg{e.what()};
  } catch (...) {
    return CommandFailedMsg{"an exception that is not a std::exception"};
  }
}

}  // namespace

Workers::~Workers() {
  // Stop comes first, or the wait would last as long as the longest timer.
  stop_.Stop();
  running_.WaitForNone();
}

void Workers::Start(Cmd cmd) {
  if (!cmd) return;
  // Counted before the pool gets the task, so the destructor cannot miss it.
  running_.Add();
  tasks::Pool::Shared().Run(
      [this, cmd = std::move(cmd)] {
        SetCurrentStopSignal(&stop_);
        Msg msg = RunCommand(cmd);
        SetCurrentStopSignal(nullptr);
        mailbox_.Post(std::move(msg));
      },
      [this](const std::exception_ptr&) { running_.Done(); });
}

}  // namespace kestu::term
