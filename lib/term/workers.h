#pragma once

// Commands run on threads of their own; their messages wait in a mailbox that wakes the
// message loop through an eventfd.

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "lib/term/program.h"
#include "lib/term/stop.h"

namespace term {

struct Delivery {
  uint64_t worker = 0;
  Msg msg;
};

class Mailbox {
 public:
  static std::expected<std::unique_ptr<Mailbox>, std::string> Open();
  ~Mailbox();
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  void Post(Delivery delivery);
  // Everything posted so far; clears the wake-up.
  std::deque<Delivery> Take();
  int WakeFd() const { return wake_fd_; }

 private:
  explicit Mailbox(int wake_fd) : wake_fd_(wake_fd) {}
  int wake_fd_;
  std::mutex mu_;
  std::deque<Delivery> items_;
};

// The command threads of one run. Destruction stops the timers and joins every thread.
class Workers {
 public:
  explicit Workers(Mailbox& mailbox) : mailbox_(mailbox) {}
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `cmd` on a new thread; an empty command is ignored.
  void Start(Cmd cmd);
  // Joins the worker whose message has arrived.
  void Finished(uint64_t worker);

 private:
  Mailbox& mailbox_;
  StopSignal stop_;
  uint64_t next_id_ = 0;
  std::map<uint64_t, std::thread> threads_;
};

}  // namespace term
