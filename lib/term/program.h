#pragma once

// The model–update–view runtime: one message loop thread calls Init, Update and View of one
// model; commands run off the loop and their messages come back to it.

#include <any>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace kestu::term {

// A message is any value; models look at its type with std::any_cast.
using Msg = std::any;

// A command runs off the message loop and returns the message it produces.
// An empty std::function is "no command".
using Cmd = std::function<Msg()>;

// A key press. `text` is its text form: "q", "Q", "h", "ctrl+c", "esc", "enter", "up", "down",
// "left", "right", "tab", "backspace", "home", "end", "pgup", "pgdown", "delete", "alt+x", or
// the typed character itself.
struct KeyMsg {
  std::string text;
  const std::string& String() const { return text; }
};

struct QuitMsg {};

// The terminal's size after it changed (SIGWINCH), so that a model can lay itself out again.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// Several commands to run concurrently; produced by Batch.
struct BatchMsg {
  std::vector<Cmd> cmds;
};

// A command whose message is QuitMsg.
Cmd Quit();

// Drops the empty commands; returns no command when none is left, the command itself when one
// is left, and otherwise a command whose message makes the loop run all of them concurrently.
Cmd Batch(std::vector<Cmd> cmds);

// A command that fires once, at the first whole multiple of `period` of the system clock after
// the moment Every was called, and returns fn(the time at which it fired). The wait itself runs
// on the steady clock, so a step of the wall clock neither stops nor hurries it; `wall` is
// the wall clock (the system clock when empty).
using WallClock = std::function<std::chrono::system_clock::time_point()>;
Cmd Every(std::chrono::nanoseconds period,
          std::function<Msg(std::chrono::system_clock::time_point)> fn, WallClock wall = nullptr);

// A command that returns fn() once `delay` has passed.
Cmd After(std::chrono::nanoseconds delay, std::function<Msg()> fn);

// The first whole multiple of `period` of the system clock strictly after `now`; `now` itself
// when `period` is not positive.
std::chrono::system_clock::time_point NextTick(std::chrono::system_clock::time_point now,
                                               std::chrono::nanoseconds period);

class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  // Changes the model in place and returns the command to run next, if any.
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
  // The view for a screen of `rows` lines: View(), or any text whose first `rows` lines are
  // View()'s (all of them when it has fewer), for the lines below are never shown. A model
  // whose lower lines cost something to build leaves them out. `rows` <= 0: the whole view.
  virtual std::string ViewTop(int rows) const {
    static_cast<void>(rows);
    return View();
  }
  // Whether the last Init or Update may have changed what the view shows. After a step that
  // changed nothing the frame is neither built nor compared with the screen.
  virtual bool ViewChanged() const { return true; }
};

// The size of the terminal behind `fd`, or an error message.
struct Size {
  int width = 0;
  int height = 0;
};
std::expected<Size, std::string> TerminalSize(int fd);

struct ProgramOptions {
  // Draw in the alternate screen and give the normal screen back at the end.
  bool alt_screen = false;
  // Keys are read from here when it is a terminal, otherwise from /dev/tty.
  int input_fd = 0;
  int output_fd = 1;
  // Called on the loop thread after each frame is written: where a program applies its own
  // policy for what a frame leaves behind (its allocator's free pages, say).
  std::function<void()> after_frame = nullptr;
  // Called, once, on a thread of its own as soon as one of `interrupt_keys` is typed or a
  // terminating signal comes while Init or Update runs: where a program cuts short the work
  // that the step waits for (its child processes, say), since the key or signal ends it. The
  // key still reaches Update after the step; no frame is drawn after an interrupt. When the
  // loop ends without one, it is called on the loop thread before the commands still running
  // are waited for, so that they are cut short too.
  std::vector<std::string> interrupt_keys = {};
  std::function<void()> interrupt = nullptr;
};

class Program {
 public:
  Program(Model& model, ProgramOptions options);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs until the model asks to quit or a signal ends the program. Restores the terminal on
  // every way out. Returns an error when the terminal cannot be set up or the loop fails.
  std::expected<void, std::string> Run();

  // The signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT) that ended Run, or 0. The terminal is already
  // restored; the caller may re-raise it once everything is torn down.
  int TerminatingSignal() const;

  // How often the message loop has woken up so far; safe to read from any thread. Tests use it
  // to see that an idle loop stays blocked.
  uint64_t LoopWakeups() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace kestu::term
