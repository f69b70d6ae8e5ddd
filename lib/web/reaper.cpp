#include "lib/web/reaper.h"

#include <sys/socket.h>

namespace kestu::web {

Reaper::Reaper(Clock::duration timeout, unsigned cap)
    : timeout_(timeout), cap_(cap), thread_([this] { Run(); }) {}

Reaper::~Reaper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  for (Connection* c : connections_) delete c;
}

Reaper::Connection* Reaper::Opened(int fd) {
  auto* c = new Connection{fd, Clock::now()};
  std::lock_guard lock(mutex_);
  connections_.insert(c);
  ++open_;
  KeepCap(c);
  WakeIfIdle();
  return c;
}

// The serving thread sees the end of the stream and closes the connection itself.
void Reaper::Drop(Connection* connection) {
  shutdown(connection->fd, SHUT_RDWR);
  connection->dropped = true;
  --open_;
}

void Reaper::KeepCap(Connection* fresh) {
  if (open_ <= cap_) return;
  Connection* oldest = nullptr;
  for (Connection* c : connections_) {
    if (c == fresh || c->in_request || c->dropped) continue;
    if (oldest == nullptr || c->waiting_since < oldest->waiting_since) oldest = c;
  }
  Drop(oldest != nullptr ? oldest : fresh);
}

// Every deadline set now lies past those already waited for, so the reaper's thread needs
// waking only when it waits for none.
void Reaper::WakeIfIdle() {
  if (idle_) changed_.notify_all();
}

void Reaper::RequestStarted(Connection* connection) {
  std::lock_guard lock(mutex_);
  connection->in_request = true;
}

void Reaper::RequestDone(Connection* connection) {
  std::lock_guard lock(mutex_);
  connection->in_request = false;
  connection->waiting_since = Clock::now();
  WakeIfIdle();
}

void Reaper::Closed(Connection* connection) {
  std::lock_guard lock(mutex_);
  connections_.erase(connection);
  if (!connection->dropped) --open_;
  delete connection;
}

// Shuts down the sockets past their deadline and gives the next deadline (max when none).
Reaper::Clock::time_point Reaper::DropExpired(Clock::time_point now) {
  auto next = Clock::time_point::max();
  for (Connection* c : connections_) {
    if (c->in_request || c->dropped) continue;
    auto deadline = c->waiting_since + timeout_;
    if (deadline <= now) {
      Drop(c);
    } else if (deadline < next) {
      next = deadline;
    }
  }
  return next;
}

void Reaper::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto next = DropExpired(Clock::now());
    idle_ = next == Clock::time_point::max();
    if (idle_)
      changed_.wait(lock);
    else
      changed_.wait_until(lock, next);
  }
}

}  // namespace kestu::web
