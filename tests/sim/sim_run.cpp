/*
 * Starts the simulator with its own argument list and environment, collects what it writes and
 * reports how it ended. RunSim makes two pipes, spawns the child and lets drain read both until
 * end of file or the deadline. On a time-out it signals the child and drains again, so output
 * written before the end is kept. The child is reaped last, and its status fills the result.
 */
#include "tests/sim/sim_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// The caller's environment without any simulator setting, so an outer HYSMI_SIM_* never leaks in.
std::vector<std::string> cleanEnvironment(const Run& run) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("HYSMI_SIM_") || entry.starts_with("HOST_PROC=")) continue;
    env.emplace_back(entry);
  }
  // Added after the filter, so the simulator settings a test asks for do reach the child.
  for (const auto& [name, value] : run.env) env.push_back(name + "=" + value);
  return env;
}

// The pointers lead into texts, which must stay alive and unchanged until the spawn. The closing
// null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// Reads both pipes until both are closed or the deadline passes; returns false on time-out.
// A pipe is closed, and its descriptor set to -1, when its end of file is read.
bool drain(int (&pipes)[2], Result& r, Clock::time_point deadline) {
  pollfd fds[2] = {{pipes[0], POLLIN, 0}, {pipes[1], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  char buf[65536];
  // poll skips negative descriptors, so one pipe can finish while the other is still read. Reading
  // both together keeps the child from blocking on a full pipe.
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, because a closed pipe may report a hang-up without POLLIN, and
      // the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        // Tells the caller, and a second drain, that this end is already closed.
        pipes[i] = -1;
      }
    }
  }
  return true;
}

}  // namespace

std::string SimPath() { return KESTU_SIM_DIR "/hy-smi"; }

Result RunSim(const Run& run) {
  Result r;
  int outPipe[2], errPipe[2];
  // Close-on-exec matters when tests run this from several threads: another child that inherited a
  // write end would hold off the end of file.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, run.merge ? outPipe[1] : errPipe[1], 2);

  std::string path = SimPath();
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env = cleanEnvironment(run);
  auto argvp = pointers(argv);
  auto envp = pointers(env);
  auto start = Clock::now();
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argvp.data(), envp.data());
  // The parent's write ends are closed next; while they were open, the pipes would never reach end
  // of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    r.err = std::string("spawn failed: ") + std::strerror(rc);
    return r;
  }
  int readEnds[2] = {outPipe[0], errPipe[0]};
  if (!drain(readEnds, r, start + std::chrono::milliseconds(run.timeoutMs))) {
    r.timedOut = true;
    ::kill(pid, run.killSignal);
    // A signal other than SIGKILL may be handled or ignored, so the child gets five seconds to
    // close its output before it is killed outright.
    if (!drain(readEnds, r, Clock::now() + std::chrono::seconds(5))) ::kill(pid, SIGKILL);
  }
  for (int fd : readEnds) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Taken after the child is reaped, so it includes the time spent ending a run that timed out.
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (WIFEXITED(status)) r.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    // Text without a final newline still gives its last piece, and empty lines in between are
    // kept: "a\n\nb" gives "a", "" and "b".
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

}  // namespace simtest
