#pragma once

// A private, real Docker Engine for one test program, run by the engine-keeper script beside
// this file: started when the object is made, and stopped with everything it made (containers,
// the engine, its containerd, its folder) when the object goes, or by the keeper on its own
// when the test program dies first.

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dockerengine {

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool ready() const { return ready_; }
  // Why the engine is not ready: it cannot run on this machine, or it failed to start.
  const std::string& why() const { return why_; }
  // "unix://<folder>/docker.sock", for DOCKER_HOST.
  std::string Host() const { return "unix://" + SocketPath(); }
  std::string SocketPath() const { return dir_ + "/docker.sock"; }
  const std::string& Dir() const { return dir_; }
  // Seconds from the keeper's start until /_ping answered, and until the image was imported.
  double answeredAfter() const { return answered_; }
  double readyAfter() const { return readyAfter_; }

  // Runs the docker client against this engine; its output, or its status and output on failure.
  struct Result {
    int status = -1;
    std::string out;
  };
  Result Docker(const std::vector<std::string>& args) const;
  // Starts a container of the busybox image running `command`; returns its full id, or "".
  std::string Run(const std::vector<std::string>& command) const;
  // The host pids that `docker top` lists for a container.
  std::vector<int> TopPids(const std::string& id) const;

 private:
  std::string dir_;
  pid_t keeper_ = -1;
  int keeperInput_ = -1;
  bool ready_ = false;
  std::string why_;
  double answered_ = 0;
  double readyAfter_ = 0;
};

// Relays connections from a socket of its own to the engine's, and calls `hook` with each
// request line ("GET /v1.41/containers/json HTTP/1.1") before passing the request on: a test
// can change the engine's state between two requests of one query.
class Interposer {
 public:
  Interposer(const std::string& upstream, const std::string& dir,
             std::function<void(const std::string&)> hook);
  ~Interposer();
  Interposer(const Interposer&) = delete;
  Interposer& operator=(const Interposer&) = delete;
  bool ok() const { return listener_ >= 0; }
  std::string Host() const { return "unix://" + path_; }

 private:
  void AcceptLoop();
  void Relay(int client);

  std::string upstream_;
  std::string path_;
  std::function<void(const std::string&)> hook_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_ = false;
  std::mutex lock_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace dockerengine
