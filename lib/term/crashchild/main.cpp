// A program that runs out of stack while it owns the terminal, for the crash tests:
// `crash-child loop` overflows the message loop's stack, `crash-child task` a command's. It
// draws on standard output in the alternate screen, reading keys from standard input.

#include <cstring>

#include "lib/term/program.h"

namespace term = kestu::term;

namespace {

volatile bool keep_going = true;

// Each call keeps a frame that the next one cannot reuse, until the stack is gone.
int Overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (!keep_going) return frame[0];
  return Overflow(depth + 1) + frame[0];
}

class Overflowing : public term::Model {
 public:
  explicit Overflowing(bool on_task) : on_task_(on_task) {}
  term::Cmd Init() override {
    if (!on_task_) Overflow(0);
    return [] { return term::Msg(Overflow(0)); };
  }
  term::Cmd Update(const term::Msg&) override { return {}; }
  std::string View() const override { return "running\n"; }

 private:
  bool on_task_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "loop") != 0 && std::strcmp(argv[1], "task") != 0))
    return 2;
  Overflowing model(std::strcmp(argv[1], "task") == 0);
  term::Program program(model, term::ProgramOptions{.alt_screen = true});
  // The run never comes back: the overflow ends the process.
  return program.Run() ? 0 : 1;
}
