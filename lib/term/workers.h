#pragma once

// Commands run side by side on threads of the shared task pool; their messages wait in a
// mailbox that wakes the message loop through an eventfd.

#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include "lib/tasks/pending.h"
#include "lib/term/program.h"
#include "lib/term/stop.h"

namespace kestu::term {

class Mailbox {
 public:
  static std::expected<std::unique_ptr<Mailbox>, std::string> Open();
  ~Mailbox();
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  void Post(Msg msg);
  // Everything posted so far; clears the wake-up.
  std::deque<Msg> Take();
  int WakeFd() const { return wake_fd_; }

 private:
  explicit Mailbox(int wake_fd) : wake_fd_(wake_fd) {}
  int wake_fd_;
  std::mutex mu_;
  std::deque<Msg> items_;
};

// The message of a command that threw instead of returning one: the program ends with it as
// its error, as it does when the model throws.
struct CommandFailedMsg {
  std::string what;
};

// The commands of one run. Destruction stops the timers and waits for every command.
class Workers {
 public:
  explicit Workers(Mailbox& mailbox) : mailbox_(mailbox) {}
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Starts `cmd` at once on a thread of the shared task pool (an idle one, or a new one when
  // none is idle); an empty command is ignored.
  void Start(Cmd cmd);

 private:
  Mailbox& mailbox_;
  StopSignal stop_;
  tasks::Pending running_;
};

}  // namespace kestu::term
