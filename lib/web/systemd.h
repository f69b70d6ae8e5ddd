#pragma once

// Socket activation: the listening sockets a service manager opened for this process and passed
// from descriptor 3 on, as LISTEN_PID (the process they are meant for) and LISTEN_FDS (how many)
// say.

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace kestu::web {

// The passed sockets, given the two variables' values (null when unset) and this process's id.
// An error when none were passed to this process or one is not a listening TCP socket.
std::expected<std::vector<int>, std::string> PassedSockets(const char* listen_pid,
                                                           const char* listen_fds, pid_t self);

}  // namespace kestu::web
