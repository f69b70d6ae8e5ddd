#pragma once

// The fake daemon's connections: HTTP/1.1 with keep-alive over a plain socket or TLS.

#include <openssl/ssl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/fake-docker/routes.h"

namespace fakedocker {

struct ServerState {
  nlohmann::json state;
  Mode mode = Mode::Normal;
  // Every request line is appended here when set.
  std::FILE* log = nullptr;
  std::mutex logLock;
};

// Serves one accepted connection until the peer closes it; `ssl` is null for plain sockets.
// Owns `fd` (and `ssl`) and closes them.
void ServeConnection(ServerState& server, int fd, SSL_CTX* tls);

}  // namespace fakedocker
