#pragma once

// While Update (or Init) runs on the loop thread, the loop reads neither keys nor signals. The
// watch reads them meanwhile on a thread of its own, so that a key that ends the program or a
// terminating signal can cut short the work that Update waits for: it calls the program's
// interrupt at once. What it read waits for the loop, which handles it after Update.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/term/keys.h"
#include "lib/term/program.h"

namespace kestu::term {

class UpdateWatch {
 public:
  struct Read {
    std::vector<KeyMsg> keys;
    std::vector<int> signals;  // in the order they came, SIGWINCH included
    bool input_gone = false;
  };

  // `keys` is the loop's decoder, used here only between Start and Finish. Without an
  // interrupt the watch does nothing and starts no thread.
  UpdateWatch(int input_fd, int signal_fd, KeyDecoder& keys,
              std::vector<std::string> interrupt_keys, std::function<void()> interrupt);
  ~UpdateWatch();
  UpdateWatch(const UpdateWatch&) = delete;
  UpdateWatch& operator=(const UpdateWatch&) = delete;

  // Start and Finish alternate, on the loop thread.
  void Start();
  // Ends the watch and hands over what it read.
  Read Finish();
  // Whether the interrupt has been called; it is called once at most.
  bool Interrupted() const;
  // Calls the interrupt now, unless it has been called: for the end of the program, when the
  // commands still running are to be cut short rather than waited for.
  void Interrupt();

 private:
  void Serve();
  void Watch();
  void ReadSignals();
  void ReadInput();

  int input_fd_;
  int signal_fd_;
  KeyDecoder& keys_;
  std::vector<std::string> interrupt_keys_;
  std::function<void()> interrupt_;
  int stop_fd_ = -1;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool watching_ = false;
  bool quit_ = false;
  bool interrupted_ = false;
  Read read_;
  std::thread thread_;
};

}  // namespace kestu::term
