#pragma once

// Turns the bytes typed at a terminal into key messages.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/term/program.h"

namespace kestu::term {

// Decodes keys from input bytes. An ESC may start an escape sequence, so a lone ESC (or an
// unfinished sequence) waits until kEscTimeout has passed without further bytes; the caller
// passes the time in and calls Expire once Deadline has passed.
class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kEscTimeout{50};

  std::vector<KeyMsg> Feed(std::string_view bytes, Clock::time_point now);
  // Ends the wait when it has run out: a lone ESC becomes "esc", anything else unfinished is
  // dropped.
  std::vector<KeyMsg> Expire(Clock::time_point now);
  // When Expire has something to decide, if anything is waiting.
  std::optional<Clock::time_point> Deadline() const;

 private:
  std::string pending_;
  Clock::time_point last_byte_{};
};

}  // namespace kestu::term
