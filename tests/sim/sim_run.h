#pragma once

// Runs the built simulator as a child process, the way kestu runs the real tool, with a
// time-out that the test enforces itself.

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace simtest {

struct Run {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // on top of a clean environment
  bool merge = false;  // standard error into the standard output pipe
  int timeoutMs = 10000;
  int killSignal = SIGKILL;
};

struct Result {
  int exitStatus = -1;    // -1 when a signal ended the child
  int signal = 0;         // the signal that ended it, or 0
  bool timedOut = false;  // the test had to kill it
  std::string out;
  std::string err;
  double seconds = 0;
};

std::string SimPath();
Result RunSim(const Run& run);

// Splits at "\n"; a final "\n" gives no empty last piece.
std::vector<std::string> Lines(const std::string& text);

}  // namespace simtest
