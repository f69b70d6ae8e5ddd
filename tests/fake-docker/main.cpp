// fake-dockerd: a stand-in Docker Engine for tests. Answers the ping, the container list,
// inspect and top from a JSON state file, over a unix socket and optionally TLS on
// 127.0.0.1. It ends by itself when its parent dies or its lifetime is over.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/fake-docker/server.h"

namespace {

using namespace fakedocker;

// Written by the signal handler and read by the loop in `main`; `volatile sig_atomic_t` is the
// type the language allows for that.
volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) { stopRequested = 1; }

struct Args {
  std::string unixPath;
  // -1 means no TCP listener at all, while 0 asks for any free port, so the tests for TCP compare
  // with `>= 0`.
  int tcpPort = -1;
  std::string cert, key, statePath, logPath;
  Mode mode = Mode::Normal;
  int lifetime = 120;
};

// Ends with status 2, for bad arguments and an unusable state file alike; socket and TLS failures
// exit with 1.
[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "fake-dockerd: %s\nusage: fake-dockerd --unix PATH [--tcp PORT --cert F --key F] "
               "--state FILE.json "
               "[--mode normal|garbage|hang|vanish|close] [--lifetime SECONDS] [--log FILE]\n",
               why);
  std::exit(2);
}

// Every flag takes exactly one value, so the arguments are read in pairs. The value is required
// before the flag is recognised, so a lone unknown flag at the end is reported as lacking a value.
// A repeated flag keeps its last value.
Args ParseArgs(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) Usage(("missing value for " + flag).c_str());
    std::string value = argv[++i];
    if (flag == "--unix")
      a.unixPath = value;
    else if (flag == "--tcp")
      a.tcpPort = std::atoi(value.c_str());
    else if (flag == "--cert")
      a.cert = value;
    else if (flag == "--key")
      a.key = value;
    else if (flag == "--state")
      a.statePath = value;
    else if (flag == "--log")
      a.logPath = value;
    else if (flag == "--lifetime")
      a.lifetime = std::atoi(value.c_str());
    else if (flag == "--mode") {
      auto m = ParseMode(value);
      if (!m) Usage("unknown mode");
      a.mode = *m;
    } else {
      Usage(("unknown flag " + flag).c_str());
    }
  }
  if (a.unixPath.empty() || a.statePath.empty()) Usage("--unix and --state are required");
  if (a.tcpPort >= 0 && (a.cert.empty() || a.key.empty())) Usage("--tcp needs --cert and --key");
  return a;
}

int ListenUnix(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // `>=` keeps one byte for the terminating zero that the copy below includes.
  if (path.size() >= sizeof addr.sun_path) Usage("unix socket path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // A socket file left at this path would make `bind` fail with "address in use".
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    std::perror("fake-dockerd: unix socket");
    std::exit(1);
  }
  return fd;
}

// Listens on 127.0.0.1 only; port 0 picks a free port. Returns the socket and its port.
std::pair<int, int> ListenLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // With port 0 the kernel chooses the port during `bind`, so `getsockname` is needed to read the
  // real one back into `addr`.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("fake-dockerd: tcp socket");
    std::exit(1);
  }
  return {fd, ntohs(addr.sin_port)};
}

SSL_CTX* MakeTls(const Args& a) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, a.cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, a.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    ERR_print_errors_fp(stderr);
    std::exit(1);
  }
  return ctx;
}

nlohmann::json ReadState(const std::string& path) {
  std::ifstream in(path);
  // Parsing without exceptions sends a missing file, broken JSON and a non-object value to the
  // same refusal.
  nlohmann::json state = nlohmann::json::parse(in, nullptr, false);
  if (state.is_discarded() || !state.is_object()) Usage("the state file is not a JSON object");
  return state;
}

// Each connection gets its own detached thread, so one that hangs does not hold up the others. The
// thread takes over `fd`, which `ServeConnection` closes, and keeps a reference to `server`, which
// must therefore outlive it.
void Accept(ServerState& server, int listener, SSL_CTX* tls) {
  int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  std::thread([&server, fd, tls] { ServeConnection(server, fd, tls); }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  Args args = ParseArgs(argc, argv);
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before `prctl` took effect, no death signal will come; the changed parent
  // pid reveals that.
  if (getppid() != parent) return 0;
  // Writing to a client that has left must return an error to `WriteAll` instead of killing the
  // whole daemon.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);

  static ServerState server;
  // The state and mode are filled in before any connection thread exists and only read afterwards,
  // so they need no lock.
  server.state = ReadState(args.statePath);
  server.mode = args.mode;
  if (!args.logPath.empty()) server.log = std::fopen(args.logPath.c_str(), "a");

  int unixFd = ListenUnix(args.unixPath);
  int tcpFd = -1, tcpPort = 0;
  SSL_CTX* tls = nullptr;
  if (args.tcpPort >= 0) {
    tls = MakeTls(args);
    std::tie(tcpFd, tcpPort) = ListenLoopback(args.tcpPort);
  }
  // Printed once the sockets are listening, so whoever reads the line can connect straight away;
  // the port is 0 without TCP. The flush matters because standard output is fully buffered when it
  // is a pipe.
  std::printf("ready %d\n", tcpPort);
  std::fflush(stdout);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(args.lifetime);
  while (!stopRequested && getppid() == parent && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{unixFd, POLLIN, 0}, {tcpFd, POLLIN, 0}};
    // The 200 ms timeout bounds how late a stop request, a dead parent or the end of the lifetime
    // is noticed. A timeout and a call interrupted by a signal both go back to the loop condition.
    // Without TCP only the first entry is polled.
    if (poll(fds, tcpFd >= 0 ? 2 : 1, 200) <= 0) continue;
    if (fds[0].revents & POLLIN) Accept(server, unixFd, nullptr);
    if (tcpFd >= 0 && (fds[1].revents & POLLIN)) Accept(server, tcpFd, tls);
  }
  unlink(args.unixPath.c_str());
  // Connection threads may still be blocked in reads; leaving without joining them is fine.
  std::_Exit(0);
}
