/*
 * Checks the sockets a service manager passed to this process and returns their descriptors.
 * PassedSockets parses both variable values through Number, compares the pid with its own, then
 * has IsListeningStream probe each descriptor. The first failed check ends the work with an error
 * text, so a caller gets the full list or none.
 */
#include "lib/web/systemd.h"

#include <sys/socket.h>

#include <charconv>
#include <string_view>

namespace kestu::web {
namespace {

constexpr int kFirstPassed = 3;

std::expected<long, std::string> Number(const char* text, std::string_view name) {
  std::string_view v = text != nullptr ? text : "";
  long n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // from_chars stops at the first character that is no digit, so "12ab" leaves end short of the
  // text; a value too big for long sets ec. "-1" parses, but gets the same error.
  if (v.empty() || ec != std::errc{} || end != v.data() + v.size() || n < 0)
    return std::unexpected(std::string(name) +
                           (text == nullptr ? " is not set" : " is not a number"));
  return n;
}

bool IsListeningStream(int fd) {
  int type = 0, listening = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return false;
  len = sizeof listening;
  // SO_ACCEPTCONN is nonzero once listen() was called, which tells a listening socket from a
  // connected one.
  return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening != 0;
}

}  // namespace

std::expected<std::vector<int>, std::string> PassedSockets(const char* listen_pid,
                                                           const char* listen_fds, pid_t self) {
  const std::string none = "no socket passed by the service manager: ";
  auto pid = Number(listen_pid, "LISTEN_PID");
  if (!pid) return std::unexpected(none + pid.error());
  if (*pid != self) return std::unexpected(none + "LISTEN_PID names another process");
  auto count = Number(listen_fds, "LISTEN_FDS");
  if (!count) return std::unexpected(none + count.error());
  // Bounds the loop below: a count of 2 probes descriptors 3 and 4.
  if (*count == 0 || *count > 64) return std::unexpected(none + "LISTEN_FDS is " + listen_fds);
  std::vector<int> fds;
  for (int fd = kFirstPassed; fd < kFirstPassed + *count; ++fd) {
    if (!IsListeningStream(fd))
      return std::unexpected("passed descriptor " + std::to_string(fd) +
                             " is not a listening TCP socket");
    fds.push_back(fd);
  }
  return fds;
}

}  // namespace kestu::web
