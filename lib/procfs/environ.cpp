/*
 * Streams an environment through a state machine that keeps just the value asked for. Feed hands
 * bytes to Step, which compares an entry's name as it arrives and then collects the value or skips
 * to the next NUL. The state, the match count and the partial value carry over between calls, so
 * an entry may be split anywhere. ReadEnvironValue drives the same scan from a file,
 * FindEnvironValue from text in memory.
 */
#include "lib/procfs/environ.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/text/syserror.h"

namespace kestu::procfs {

EnvironScan::EnvironScan(std::string_view name, size_t max_value)
    : name_(name), max_value_(max_value) {}

void EnvironScan::Step(char c) {
  switch (state_) {
    case State::kName:
      if (c == '\0') {
        matched_ = 0;
      } else if (matched_ == name_.size() && c == '=') {
        // "=" counts only after the whole name: looking for SLURM_JOB_ID, the entry SLURM_JOB=2
        // has matched 9 of 12 characters here and is skipped.
        state_ = State::kValue;
      } else if (matched_ < name_.size() && c == name_[matched_]) {
        ++matched_;
      } else {
        state_ = State::kSkip;
      }
      break;
    case State::kValue:
      if (c == '\0') {
        state_ = State::kFound;
      } else if (value_.size() < max_value_) {
        value_.push_back(c);
      } else {
        // With the default limit the 257th byte lands here; the partial value is dropped so that
        // it cannot be returned cut short.
        value_.clear();
        state_ = State::kTooLong;
      }
      break;
    case State::kSkip:
      if (c == '\0') {
        state_ = State::kName;
        matched_ = 0;
      }
      break;
    case State::kFound:
    case State::kTooLong:
      break;
  }
}

void EnvironScan::Feed(std::string_view piece) {
  for (char c : piece) {
    if (Done()) return;
    Step(c);
  }
}

std::optional<std::string> EnvironScan::Finish() {
  // The text ended inside the value, which is complete without its NUL.
  if (state_ == State::kValue) state_ = State::kFound;
  if (state_ != State::kFound) return std::nullopt;
  return value_;
}

std::optional<std::string> FindEnvironValue(std::string_view text, std::string_view name) {
  EnvironScan scan(name);
  scan.Feed(text);
  return scan.Finish();
}

std::expected<std::optional<std::string>, std::string> ReadEnvironValue(const std::string& path,
                                                                        std::string_view name) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("open " + path + ": " + text::ErrnoText(errno));
  EnvironScan scan(name);
  char buf[4096];
  std::string err;
  // Reading stops once the answer is settled, so the rest of the environment is not fetched.
  while (!scan.Done()) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = "read " + path + ": " + text::ErrnoText(errno);
      break;
    }
    if (n == 0) break;
    scan.Feed(std::string_view(buf, static_cast<size_t>(n)));
  }
  ::explicit_bzero(buf, sizeof buf);
  ::close(fd);
  if (!err.empty()) return std::unexpected(err);
  return scan.Finish();
}

}  // namespace kestu::procfs
