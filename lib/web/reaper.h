#pragma once

// Drops connections that take too long to deliver a request. The HTTP library only times out a
// connection that is silent; a client that trickles a byte a second would keep its connection,
// and a thread, forever. The reaper gives each connection a deadline from the moment it starts
// waiting for a request until that request's headers are in, and shuts the socket down when the
// deadline passes.
//
// It also keeps the connection cap: idle connections must not lock out a client with a
// request to make, so past the cap a new connection displaces the one that has waited longest
// for a request, and is itself shut down only when every other one is in the middle of one.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace kestu::web {

class Reaper {
 public:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    int fd;
    Clock::time_point waiting_since;
    bool in_request = false;
    bool dropped = false;
  };

  Reaper(Clock::duration timeout, unsigned cap);
  ~Reaper();  // joins the reaper's thread

  // A new connection; the socket must stay open until Closed is called for it.
  Connection* Opened(int fd);
  void RequestStarted(Connection* connection);
  void RequestDone(Connection* connection);
  void Closed(Connection* connection);

 private:
  void Run();
  Clock::time_point DropExpired(Clock::time_point now);
  void WakeIfIdle();
  void Drop(Connection* connection);
  void KeepCap(Connection* fresh);

  const Clock::duration timeout_;
  const unsigned cap_;
  unsigned open_ = 0;  // connections not yet dropped
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<Connection*> connections_;
  bool stopping_ = false;
  bool idle_ = false;  // the thread waits for no deadline
  std::thread thread_;
};

}  // namespace kestu::web
