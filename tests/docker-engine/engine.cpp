#include "tests/docker-engine/engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/e2e/harness.h"

extern char** environ;

namespace dockerengine {
namespace {

using namespace std::chrono_literals;

const std::string kKeeper = KESTU_SOURCE_DIR "/tests/docker-engine/engine-keeper";
const std::string kImage = "kestu-busybox";

// Reads one line from `fd`, waiting at most `timeout` in all.
std::string ReadLine(int fd, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  char c;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0ms || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  return line;
}

bool WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    poll(nullptr, 0, 20);
  }
  return false;
}

int ConnectUnix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Engine::Engine() {
  char tmpl[] = "/tmp/kestu-engine.XXXXXX";
  if (!mkdtemp(tmpl)) {
    why_ = "cannot make a temporary folder";
    return;
  }
  dir_ = tmpl;
  // The keeper's standard input stays open exactly as long as this process lives: the write
  // end is close-on-exec, so no program the tests start holds it.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    why_ = "pipe failed";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv = {const_cast<char*>(kKeeper.c_str()), dir_.data(), nullptr};
  if (posix_spawn(&keeper_, kKeeper.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    keeper_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  keeperInput_ = in[1];
  std::string line = keeper_ > 0 ? ReadLine(out[0], 60s) : "";
  close(out[0]);
  std::istringstream words(line);
  std::string word;
  words >> word;
  if (word == "ready" && (words >> answered_ >> readyAfter_)) {
    ready_ = true;
  } else if (word == "skip") {
    std::getline(words >> std::ws, why_);
  } else {
    why_ = keeper_ > 0 ? "the engine keeper said \"" + line + "\"" : "cannot start " + kKeeper;
  }
}

Engine::~Engine() {
  if (keeperInput_ >= 0) close(keeperInput_);
  if (keeper_ > 0 && !WaitForExit(keeper_, 60s)) {
    kill(keeper_, SIGKILL);
    waitpid(keeper_, nullptr, 0);
  }
  // The keeper removes the folder; this is for a keeper that never got that far.
  std::error_code ec;
  if (!dir_.empty() && std::filesystem::exists(dir_ + "/docker.sock", ec) == false)
    std::filesystem::remove_all(dir_, ec);
}

Engine::Result Engine::Docker(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {
      std::filesystem::exists("/usr/bin/docker") ? "/usr/bin/docker" : "docker", "-H", Host()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = e2e::Run(argv, {}, 60s);
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' ')) r.out.pop_back();
  return {r.status, r.out};
}

// The client prints the new container's id, and may log a line of its own beside it ("error
// waiting for container: context canceled", when its wait for a detached container is cut off
// as it returns): the id is the line of 64 hexadecimal digits.
std::string Engine::Run(const std::vector<std::string>& command) const {
  std::vector<std::string> args = {"run", "-d", "--network", "none", kImage};
  args.insert(args.end(), command.begin(), command.end());
  auto r = Docker(args);
  if (r.status != 0) return "";
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() == 64 && line.find_first_not_of("0123456789abcdef") == std::string::npos)
      return line;
  }
  return "";
}

std::vector<int> Engine::TopPids(const std::string& id) const {
  auto r = Docker({"top", id, "-o", "pid"});
  std::vector<int> pids;
  if (r.status != 0) return pids;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);  // the title
  while (std::getline(lines, line)) pids.push_back(std::atoi(line.c_str()));
  return pids;
}

Interposer::Interposer(const std::string& upstream, const std::string& dir,
                       std::function<void(const std::string&)> hook)
    : upstream_(upstream), path_(dir + "/interposer.sock"), hook_(std::move(hook)) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.size() >= sizeof addr.sun_path || pipe2(wake_, O_CLOEXEC) != 0) return;
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

Interposer::~Interposer() {
  stop_ = true;
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : relays_) t.join();
  if (listener_ >= 0) close(listener_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
  unlink(path_.c_str());
}

void Interposer::AcceptLoop() {
  while (!stop_) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard guard(lock_);
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

// Client bytes go upstream chunk by chunk; a chunk that starts a request ("GET ...") is held
// until the hook has seen its request line. Ends when either side closes or the object goes.
void Interposer::Relay(int client) {
  int engine = ConnectUnix(upstream_);
  char buf[65536];
  while (engine >= 0 && !stop_) {
    pollfd p[3] = {{client, POLLIN, 0}, {engine, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 3, -1) <= 0 || (p[2].revents & POLLIN)) break;
    int from = (p[0].revents & (POLLIN | POLLHUP)) ? client : engine;
    int to = from == client ? engine : client;
    ssize_t n = read(from, buf, sizeof buf);
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    if (from == client && chunk.starts_with("GET "))
      hook_(std::string(chunk.substr(0, chunk.find("\r\n"))));
    if (write(to, buf, static_cast<size_t>(n)) != n) break;
  }
  if (engine >= 0) close(engine);
  close(client);
}

}  // namespace dockerengine
