#pragma once

// A keeper script for one test program: it starts a real server (a cluster, a daemon), says on
// one line of its standard output whether the server is ready, and stops everything it started
// once its standard input closes. The write end of that input is held by this object only
// (close-on-exec, so no program the tests start holds it), so the keeper stops the server when
// the object goes and also when the test program dies first.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class Keeper {
 public:
  // Runs `argv` and waits at most `start_limit` for its first line.
  Keeper(const std::vector<std::string>& argv, std::chrono::seconds start_limit);
  // Closes the keeper's input and waits at most `stop_limit` for it to finish, then kills it.
  ~Keeper();
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;

  // The first line, without its newline; "" when the keeper said nothing in time.
  const std::string& line() const { return line_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::string line_;
  std::chrono::seconds stop_limit_{30};
};

// A keeper's first line read as its start report: "ready <seconds>" (how long the start took)
// or "skip <why>"; anything else is a failed start, told as what `keeper` said.
struct StartReport {
  bool ready = false;
  double seconds = 0;
  std::string why;
};
StartReport ReadStartReport(const std::string& line, const std::string& keeper);

}  // namespace testsupport
