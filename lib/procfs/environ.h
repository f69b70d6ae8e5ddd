#pragma once

// One variable of a process's environment, from <pid>/environ. The environment holds what its
// owner keeps secret (tokens, passwords), so nothing of it but the one entry asked for is kept:
// the other entries are passed over as they stream by, and the read buffer is wiped.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kestu::procfs {

// Finds the first "NAME=value" entry of a NUL-separated environment fed in pieces of any size.
// A value longer than `max_value` bytes counts as absent.
class EnvironScan {
 public:
  explicit EnvironScan(std::string_view name, size_t max_value = 256);
  void Feed(std::string_view piece);
  // The value, once the text has ended; a last entry without its NUL counts.
  std::optional<std::string> Finish();
  // True when further text cannot change the answer.
  bool Done() const { return state_ == State::kFound || state_ == State::kTooLong; }

 private:
  enum class State { kName, kValue, kSkip, kFound, kTooLong };
  void Step(char c);

  std::string name_;
  size_t max_value_;
  State state_ = State::kName;
  size_t matched_ = 0;
  std::string value_;
};

// The value of `name` in the whole environment text `text`.
std::optional<std::string> FindEnvironValue(std::string_view text, std::string_view name);

// The value of `name` in the environment file at `path`: none when the process has no such
// entry, an error when the file cannot be read (it is readable by its owner and by root only).
std::expected<std::optional<std::string>, std::string> ReadEnvironValue(const std::string& path,
                                                                        std::string_view name);

}  // namespace kestu::procfs
