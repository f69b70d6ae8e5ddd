/*
 * Starts a child process with pipes on its standard input and output, keeps the first line it
 * prints, and parses that line on request. The constructor blocks until the line is complete, the
 * output ends or the limit passes. The destructor closes the input as the signal to stop, then
 * waits for the child and kills it if it stays.
 */
#include "tests/support/keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

extern char** environ;

namespace testsupport {
namespace {

std::string ReadLine(int fd, std::chrono::milliseconds limit) {
  // One deadline covers the whole line, so a child that drips bytes cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  for (char c = 0;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    // End of file or an error ends the line as a newline does; the text read so far is returned.
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

bool Reaped(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    // With no descriptors, poll is a 20 ms sleep between checks.
    poll(nullptr, 0, 20);
  }
  return false;
}

}  // namespace

Keeper::Keeper(const std::vector<std::string>& argv, std::chrono::seconds start_limit) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // The parent must drop its copy of the write end, or the read below would see no end of file
  // when the child exits early.
  close(out[1]);
  input_ = in[1];
  if (pid_ > 0) line_ = ReadLine(out[0], start_limit);
  close(out[0]);
}

Keeper::~Keeper() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0 && !Reaped(pid_, stop_limit_)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

StartReport ReadStartReport(const std::string& line, const std::string& keeper) {
  StartReport report;
  std::istringstream words(line);
  std::string word;
  words >> word;
  // A "ready" without a number falls through to the last branch and counts as a failed start.
  if (word == "ready" && (words >> report.seconds)) {
    report.ready = true;
  } else if (word == "skip") {
    std::getline(words >> std::ws, report.why);
  } else {
    report.why = keeper + " said \"" + line + "\"";
  }
  return report;
}

}  // namespace testsupport
