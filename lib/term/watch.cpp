/*
 * Reads keys and signals on a second thread between Start and Finish, and calls the interrupt when
 * one of them ends the program or the input is gone. Serve sleeps on the condition variable until
 * Start sets watching_, runs Watch, then clears the flag, which is what Finish waits for. Watch
 * itself sleeps in poll, where the condition variable cannot reach it, so Finish and the
 * destructor wake it through an eventfd. The mutex guards the flags and the collected read_.
 */
#include "lib/term/watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

namespace kestu::term {

UpdateWatch::UpdateWatch(int input_fd, int signal_fd, KeyDecoder& keys,
                         std::vector<std::string> interrupt_keys, std::function<void()> interrupt)
    : input_fd_(input_fd),
      signal_fd_(signal_fd),
      keys_(keys),
      interrupt_keys_(std::move(interrupt_keys)),
      interrupt_(std::move(interrupt)) {
  if (!interrupt_) return;
  stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd_ < 0) return;
  try {
    thread_ = std::thread(&UpdateWatch::Serve, this);
  } catch (const std::system_error&) {
    // No thread: keys and signals wait for the loop, as they do without an interrupt.
    close(stop_fd_);
    stop_fd_ = -1;
  }
}

UpdateWatch::~UpdateWatch() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    // A step that threw never reached Finish: the watch may still be polling, and only the
    // stop descriptor wakes it.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (stop_fd_ >= 0) close(stop_fd_);
}

void UpdateWatch::Start() {
  // Without a thread nothing would clear watching_ again, and Finish would have nobody to wait
  // for.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    watching_ = true;
  }
  cv_.notify_all();
}

UpdateWatch::Read UpdateWatch::Finish() {
  if (!thread_.joinable()) return {};
  uint64_t one = 1;
  // The eventfd keeps its count, so this ends the watch even if the thread has not reached poll
  // yet.
  [[maybe_unused]] ssize_t n = write(stop_fd_, &one, sizeof one);
  std::unique_lock lock(mu_);
  // Once watching_ is false the thread is out of Watch, so the loop may use the decoder again.
  cv_.wait(lock, [&] { return !watching_; });
  return std::exchange(read_, {});
}

bool UpdateWatch::Interrupted() const {
  std::lock_guard lock(mu_);
  return interrupted_;
}

void UpdateWatch::Serve() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return watching_ || quit_; });
    if (quit_) return;
    // Watch and its readers take mu_ themselves, and a std::mutex must not be locked twice by one
    // thread.
    lock.unlock();
    Watch();
    lock.lock();
    watching_ = false;
    cv_.notify_all();
  }
}

// Until Finish: each key and signal is read as it comes.
void UpdateWatch::Watch() {
  for (;;) {
    bool input_gone = false;
    {
      std::lock_guard lock(mu_);
      input_gone = read_.input_gone;
    }
    pollfd fds[3] = {{stop_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}, {input_fd_, POLLIN, 0}};
    // A descriptor at end of file stays readable, so polling it again would spin; the count of 2
    // leaves it out.
    int ready = poll(fds, input_gone ? 2 : 3, -1);
    if (ready < 0 && errno != EINTR) return;  // the loop reads what is left after Update
    if (ready <= 0) continue;
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      // Reading resets the counter; otherwise the next watch would end as soon as it began.
      [[maybe_unused]] ssize_t n = read(stop_fd_, &count, sizeof count);
      return;
    }
    if (fds[1].revents != 0) ReadSignals();
    if (!input_gone && fds[2].revents != 0) ReadInput();
  }
}

void UpdateWatch::ReadSignals() {
  unsigned char sigs[16];
  ssize_t n = read(signal_fd_, sigs, sizeof sigs);
  bool ends = false;
  {
    std::lock_guard lock(mu_);
    for (ssize_t i = 0; i < n; ++i) {
      read_.signals.push_back(sigs[i]);
      // A size change is recorded like the rest but does not end the program.
      ends = ends || sigs[i] != SIGWINCH;
    }
  }
  if (ends) Interrupt();
}

void UpdateWatch::ReadInput() {
  char bytes[1024];
  ssize_t n = read(input_fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  std::vector<KeyMsg> keys;
  if (n > 0)
    keys = keys_.Feed(std::string_view(bytes, static_cast<size_t>(n)), KeyDecoder::Clock::now());
  bool ends = std::ranges::any_of(keys, [&](const KeyMsg& key) {
    return std::ranges::find(interrupt_keys_, key.text) != interrupt_keys_.end();
  });
  {
    std::lock_guard lock(mu_);
    // End of file or an error (EIO after a hangup): the terminal is gone.
    if (n <= 0) read_.input_gone = true;
    for (KeyMsg& key : keys) read_.keys.push_back(std::move(key));
  }
  if (ends || n <= 0) Interrupt();
}

void UpdateWatch::Interrupt() {
  if (!interrupt_) return;
  {
    std::lock_guard lock(mu_);
    if (interrupted_) return;
    // Set under the lock before the call, so that the loop thread and the watch thread cannot both
    // get past the check.
    interrupted_ = true;
  }
  // Called with mu_ released, so the callback may use Interrupted without deadlock.
  interrupt_();
}

}  // namespace kestu::term
