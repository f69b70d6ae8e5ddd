#pragma once

// Starts fake-dockerd for a test in a private temporary folder and stops it (by its own pid)
// when the object goes out of scope. Header-only, for test programs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"

extern char** environ;

namespace fakedocker {

struct LaunchOptions {
  std::string mode = "normal";
  // TLS on 127.0.0.1 (a free port) with this certificate chain and key, when both are set.
  std::string cert = {};
  std::string key = {};
};

class FakeDockerd {
 public:
  FakeDockerd(const std::string& binary, const std::string& stateJson,
              const LaunchOptions& options = {}) {
    if (dir_.path().empty()) return;
    dir_.Write("state.json", stateJson);
    std::vector<std::string> args = {
        binary,   "--unix",     SocketPath(), "--state", dir_.path() + "/state.json",
        "--mode", options.mode, "--log",      LogPath(), "--lifetime",
        "60"};
    if (!options.cert.empty() && !options.key.empty())
      args.insert(args.end(), {"--tcp", "0", "--cert", options.cert, "--key", options.key});
    Spawn(args);
  }
  ~FakeDockerd() {
    if (pid_ > 0) {
      kill(pid_, SIGCONT);
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  FakeDockerd(const FakeDockerd&) = delete;
  FakeDockerd& operator=(const FakeDockerd&) = delete;

  bool ready() const { return ready_; }
  // A stopped daemon still has its connections queued by the kernel, and answers none.
  void Pause() const { kill(pid_, SIGSTOP); }
  void Resume() const { kill(pid_, SIGCONT); }
  std::string SocketPath() const { return dir_.path() + "/docker.sock"; }
  std::string DockerHost() const { return "unix://" + SocketPath(); }
  int TcpPort() const { return tcpPort_; }
  const std::string& Dir() const { return dir_.path(); }
  // The request lines the daemon received so far ("GET /_ping HTTP/1.1", ...).
  std::vector<std::string> Requests() const {
    std::ifstream in(LogPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string LogPath() const { return dir_.path() + "/requests.log"; }

  void Spawn(const std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (pid_ > 0) ReadReadyLine(out[0]);
    close(out[0]);
  }

  // Waits at most 5 s for "ready <port>".
  void ReadReadyLine(int fd) {
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 5000) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    std::istringstream in(line);
    std::string word;
    ready_ = (in >> word >> tcpPort_) && word == "ready";
  }

  testsupport::TempDir dir_;  // goes after the daemon is stopped
  pid_t pid_ = -1;
  bool ready_ = false;
  int tcpPort_ = 0;
};

}  // namespace fakedocker
