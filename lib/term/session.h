#pragma once

// The terminal borrowed for the length of a run: raw input, the alternate screen and a hidden
// cursor, each undone in reverse order when the session ends, however it ends.

#include <termios.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/term/program.h"

namespace kestu::term {

class Session {
 public:
  static std::expected<std::unique_ptr<Session>, std::string> Open(const ProgramOptions& options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Gives the terminal back; later calls do nothing.
  void Restore();

  // The terminal keys are read from, or -1 when there is none.
  int InputFd() const { return input_fd_; }
  int OutputFd() const { return output_fd_; }
  // Set once a write failed because the terminal went away; restoring then writes nothing.
  void MarkGone() { gone_ = true; }

 private:
  Session() = default;
  std::expected<void, std::string> OpenInput(int fd);
  std::expected<void, std::string> EnterRawMode();
  void Show(std::string_view on, std::string_view off);
  void ArmCrash() const;

  int input_fd_ = -1;
  int output_fd_ = -1;
  bool gone_ = false;
  std::optional<termios> saved_;
  std::string restore_bytes_;
  std::vector<std::function<void()>> undo_;
};

// Writes all of `bytes` to `fd`, retrying short writes and interruptions; false when the
// terminal is gone (or the write failed otherwise).
bool WriteAll(int fd, std::string_view bytes);

}  // namespace kestu::term
