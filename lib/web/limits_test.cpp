// The server's answers to clients that misbehave: oversize requests, slow or idle clients, too
// many connections; and what the server leaves behind when it stops.

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/web/server.h"
#include "lib/web/test_client.h"

namespace kestu::web {
namespace {

using ::testing::HasSubstr;
using web::test::RawClient;
using web::test::StatusOf;
using namespace std::chrono_literals;

Response Ok(const Request&) { return Response{200, "text/plain", "ok\n", {}}; }

std::unique_ptr<Server> StartOrDie(ServerOptions options, Handler handler = Ok) {
  if (options.listen_addresses == std::vector<std::string>{":9448"})
    options.listen_addresses = {"127.0.0.1:0"};
  auto server = Server::Start(std::move(options), std::move(handler));
  if (!server) ADD_FAILURE() << server.error();
  return server ? std::move(*server) : nullptr;
}

std::string Get(std::uint16_t port, const std::string& headers) {
  RawClient client(port);
  client.Send("GET /metrics HTTP/1.1\r\nHost: a\r\n" + headers + "Connection: close\r\n\r\n");
  return client.ReadAll();
}

TEST(Limits, HeadersPastTheLimitAreRefused) {
  ServerOptions options;
  options.max_header_bytes = 8192;
  auto server = StartOrDie(options);
  ASSERT_NE(server, nullptr);
  struct Case {
    const char* what;
    std::string headers;
    bool refused;
  };
  const Case cases[] = {
      {"well under", "X-A: " + std::string(4000, 'a') + "\r\n", false},
      {"just past, one header", "X-A: " + std::string(8200, 'a') + "\r\n", true},
      {"just past, many headers",
       [] {
         std::string h;
         for (int i = 0; i < 100; ++i)
           h += "X-" + std::to_string(i) + ": " + std::string(80, 'v') + "\r\n";
         return h;
       }(),
       true},
      {"far past the library's buffer", "X-A: " + std::string(200000, 'a') + "\r\n", true},
  };
  for (const Case& c : cases) {
    int status = StatusOf(Get(server->Port(), c.headers));
    if (c.refused)
      EXPECT_TRUE(status == 431 || status == 400) << c.what << ": " << status;
    else
      EXPECT_EQ(status, 200) << c.what;
  }
}

TEST(Limits, LongRequestTargetIsRefused) {
  auto server = StartOrDie({});
  ASSERT_NE(server, nullptr);
  for (std::size_t length : {std::size_t{9000}, std::size_t{100000}}) {
    RawClient client(server->Port());
    client.Send("GET /" + std::string(length, 'a') +
                " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    int status = StatusOf(client.ReadAll());
    EXPECT_TRUE(status == 431 || status == 400 || status == 414) << length << ": " << status;
  }
}

TEST(Limits, MalformedRequestsNeverReachTheHandler) {
  std::atomic<int> calls{0};
  ServerOptions options;
  options.read_timeout = 1s;  // a request the server waits on to go on is dropped soon
  auto server = StartOrDie(options, [&](const Request& r) {
    ++calls;
    return Ok(r);
  });
  ASSERT_NE(server, nullptr);
  for (const char* request : {"GARBAGE\r\n\r\n", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
                              "GET / HTTP/9.9\r\nHost: a\r\n\r\n", "\r\n\r\n\r\n\r\n",
                              "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n"}) {
    RawClient client(server->Port());
    client.Send(request);
    std::string reply = client.ReadAll();
    int status = StatusOf(reply);
    EXPECT_TRUE(status == 400 || status == 505 || status == 0) << request << " -> " << status;
    EXPECT_TRUE(client.Closed()) << request;
  }
  EXPECT_EQ(calls, 0);
}

// How many responses a raw reply holds.
int Responses(std::string_view reply) {
  int n = 0;
  for (auto at = reply.find("HTTP/1.1 "); at != std::string_view::npos;
       at = reply.find("HTTP/1.1 ", at + 1))
    ++n;
  return n;
}

// Regression: the library served all of these. A request framed two ways was kept alive, and
// the request smuggled behind it was served; an unknown transfer coding waited for the read
// time-out; a name with a space before its colon, a second Host, a NUL (after which the
// library drops the rest of the value unseen), a control byte or a folded line went to the
// handler. Each gets one answer at once, and the connection is closed after it.
TEST(Limits, AmbiguousRequestsAreAnsweredAndTheConnectionClosed) {
  using namespace std::string_literals;
  std::atomic<int> calls{0};
  auto server = StartOrDie({}, [&](const Request& r) {
    ++calls;
    return Ok(r);
  });
  ASSERT_NE(server, nullptr);
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"Content-Length and Transfer-Encoding",
       "POST /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
           smuggled,
       400},
      {"Transfer-Encoding and Content-Length",
       "POST /metrics HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
       "Content-Length: 40\r\n\r\n0\r\n\r\n" +
           smuggled,
       400},
      {"Transfer-Encoding in HTTP/1.0",
       "POST /metrics HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled, 400},
      {"unknown transfer coding",
       "POST /metrics HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nabc", 501},
      {"chunked after another coding",
       "POST /metrics HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       501},
      {"space before a colon", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-A : b\r\n\r\n" + smuggled,
       400},
      {"two Host headers", "GET /metrics HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n" + smuggled, 400},
      {"NUL inside a value", "GET /metrics HTTP/1.1\r\nX-A: b\0c\r\nHost: a\r\n\r\n"s + smuggled,
       400},
      {"NUL ending the last value", "GET /metrics HTTP/1.1\r\nHost: a\0\r\n\r\n"s + smuggled, 400},
      {"two spaces before the target", "GET  /metrics HTTP/1.1\r\nHost: a\r\n\r\n" + smuggled, 400},
      {"NUL in the method", "GE\0T /metrics HTTP/1.1\r\nHost: a\r\n\r\n"s + smuggled, 400},
      {"NUL in the target", "GET /metrics\0x HTTP/1.1\r\nHost: a\r\n\r\n"s + smuggled, 400},
      {"space in the target", "GET /metrics HTTP/1.1 HTTP/1.1\r\nHost: a\r\n\r\n" + smuggled, 400},
      {"two spaces after the target", "GET /metrics  HTTP/1.1\r\nHost: a\r\n\r\n" + smuggled, 400},
      {"tab in the target", "GET /met\trics HTTP/1.1\r\nHost: a\r\n\r\n" + smuggled, 400},
      {"control byte in the target", "GET /met\x01rics HTTP/1.1\r\nHost: a\r\n\r\n", 400},
      {"control byte in a value",
       "GET /metrics HTTP/1.1\r\nHost: a\r\nX-A: b\x01"
       "c\r\n\r\n",
       400},
      {"folded line", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n" + smuggled, 400},
  };
  for (const Case& c : cases) {
    RawClient client(server->Port());
    client.Send(c.request);
    std::string reply = client.ReadAll(3s);
    EXPECT_EQ(StatusOf(reply), c.status) << c.what << ":\n" << reply;
    EXPECT_EQ(Responses(reply), 1) << c.what << ":\n" << reply;
    EXPECT_TRUE(client.Closed()) << c.what;
  }
  EXPECT_EQ(calls, 0);
}

// The checks above must not refuse what the protocol allows: each of these is served, and the
// connection kept for the next request.
TEST(Limits, LawfulRequestsOfEveryShapeAreServed) {
  auto server = StartOrDie({});
  ASSERT_NE(server, nullptr);
  struct Case {
    const char* what;
    std::string request;
  };
  const Case cases[] = {
      {"line ends of a lone LF", "GET /metrics HTTP/1.1\nHost: a\nX-A: b\n\n"},
      {"an empty line before the request", "\r\nGET /metrics HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"escapes in the target", "GET /x%20y?q=%00&r=%zz HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"bytes above 0x7f in the target", "GET /caf\xc3\xa9 HTTP/1.1\r\nHost: a\r\n\r\n"},
      {"white space around values, an empty value",
       "GET / HTTP/1.1\r\nHost:a\r\nX-A: \t b c \t\r\nX-B:\r\nX-C:   \r\n\r\n"},
      {"bytes above 0x7f in a value", "GET / HTTP/1.1\r\nHost: a\r\nX-A: caf\xc3\xa9\r\n\r\n"},
      {"HTTP/1.0 without Host", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"},
      {"a Content-Length body",
       "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc"},
      {"a hundred headers, near the size limit",
       [] {
         std::string r = "GET / HTTP/1.1\r\nHost: a\r\n";
         for (int i = 0; i < 100; ++i)
           r += "X-" + std::to_string(i) + ": " + std::string(70, 'v') + "\r\n";
         return r + "\r\n";
       }()},
      {"a chunked body",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RawClient client(server->Port());
    client.Send(c.request);
    EXPECT_EQ(StatusOf(client.ReadResponse()), 200) << c.what;
    client.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(StatusOf(client.ReadResponse()), 200) << c.what << ", the next request";
  }
}

TEST(Limits, TricklingClientIsDroppedAfterTheReadTimeout) {
  ServerOptions options;
  options.read_timeout = 1s;
  auto server = StartOrDie(options);
  ASSERT_NE(server, nullptr);
  RawClient client(server->Port());
  const std::string request = "GET / HTTP/1.1\r\nHost: a\r\nX-Slow: " + std::string(100, 'a');
  auto start = std::chrono::steady_clock::now();
  // A byte every 200 ms never lets the connection go idle, yet must not keep it.
  bool dropped = false;
  for (std::size_t i = 0; i < request.size() && !dropped; ++i) {
    client.Send(request.substr(i, 1));
    client.ReadAll(200ms);
    dropped = client.Closed();
  }
  EXPECT_TRUE(dropped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Limits, IdleClientIsDropped) {
  ServerOptions options;
  options.read_timeout = 1s;
  auto server = StartOrDie(options);
  ASSERT_NE(server, nullptr);
  for (const char* sent : {"", "GET / HTTP/1.1\r\nHost: a\r\n\r\n" /* then idle on keep-alive */}) {
    RawClient client(server->Port());
    client.Send(sent);
    client.ReadAll(5s);
    EXPECT_TRUE(client.Closed()) << sent;
  }
}

// A handler slower than the read time-out is not the client's fault: the answer still comes.
TEST(Limits, SlowHandlerIsNotTakenForAnIdleClient) {
  ServerOptions options;
  options.read_timeout = 1s;
  auto server = StartOrDie(options, [](const Request&) {
    std::this_thread::sleep_for(1500ms);
    return Response{200, "text/plain", "late\n", {}};
  });
  ASSERT_NE(server, nullptr);
  std::string reply = Get(server->Port(), "");
  EXPECT_EQ(StatusOf(reply), 200);
  EXPECT_THAT(reply, HasSubstr("late"));
}

// Lets the test hold handlers in flight and release them together.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  bool AwaitWaiting(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= n; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

TEST(Limits, HandlersRunSideBySide) {
  Gate gate;
  auto server = StartOrDie({}, [&](const Request& r) {
    gate.Wait();
    return Ok(r);
  });
  ASSERT_NE(server, nullptr);
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] { answered += StatusOf(Get(server->Port(), "")) == 200; });
  EXPECT_TRUE(gate.AwaitWaiting(8));
  gate.Open();
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, 8);
}

TEST(Limits, ConnectionsPastTheCapAreRefused) {
  Gate gate;
  ServerOptions options;
  options.max_connections = 2;
  auto server = StartOrDie(options, [&](const Request& r) {
    gate.Wait();
    return Ok(r);
  });
  ASSERT_NE(server, nullptr);
  std::vector<std::thread> held;
  for (int i = 0; i < 2; ++i) held.emplace_back([&] { Get(server->Port(), ""); });
  ASSERT_TRUE(gate.AwaitWaiting(2));
  RawClient extra(server->Port());
  extra.Send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  std::string reply = extra.ReadAll(5s);
  EXPECT_TRUE(extra.Closed());
  EXPECT_EQ(StatusOf(reply), 0);
  gate.Open();
  for (auto& t : held) t.join();
  // Once the server has closed the two, a new connection is served again.
  int status = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       status != 200 && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(20ms))
    status = StatusOf(Get(server->Port(), ""));
  EXPECT_EQ(status, 200);
}

// Regression: idle connections, reopened as fast as they were dropped, kept every scrape out.
TEST(Limits, AtTheCapIdleConnectionsMakeRoomForARequest) {
  Gate gate;
  ServerOptions options;
  options.max_connections = 4;
  auto server = StartOrDie(options, [&](const Request& r) {
    if (r.path == "/hold") gate.Wait();
    return Ok(r);
  });
  ASSERT_NE(server, nullptr);
  // One connection in the middle of a request, then idle ones up to the cap: one that said
  // nothing, one that kept its connection after a request, one halfway through its headers.
  std::thread busy([&] {
    RawClient held(server->Port());
    held.Send("GET /hold HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(held.ReadAll()), 200);
  });
  ASSERT_TRUE(gate.AwaitWaiting(1));
  std::vector<std::unique_ptr<RawClient>> idle;
  idle.push_back(std::make_unique<RawClient>(server->Port()));
  idle.push_back(std::make_unique<RawClient>(server->Port()));
  idle.back()->Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(StatusOf(idle.back()->ReadResponse()), 200);
  idle.push_back(std::make_unique<RawClient>(server->Port()));
  idle.back()->Send("GET / HTTP/1.1\r\nHost:");
  // Each newcomer, keeping its connection, displaces the idle one waiting longest, and is
  // served: the three idle ones go, oldest first, and the newcomers stay.
  std::vector<std::unique_ptr<RawClient>> newcomers;
  for (int i = 0; i < 3; ++i) {
    newcomers.push_back(std::make_unique<RawClient>(server->Port()));
    newcomers.back()->Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(StatusOf(newcomers.back()->ReadResponse()), 200) << i;
  }
  for (auto& client : idle) {
    client->ReadAll(5s);
    EXPECT_TRUE(client->Closed());
  }
  for (auto& client : newcomers) {
    client->Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(StatusOf(client->ReadResponse()), 200);
  }
  gate.Open();
  busy.join();
}

std::size_t Entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

TEST(Limits, StopLeavesNoDescriptorOrThread) {
  std::size_t fds = Entries("/proc/self/fd");
  std::size_t threads = Entries("/proc/self/task");
  {
    auto server = StartOrDie({});
    ASSERT_NE(server, nullptr);
    for (int i = 0; i < 5; ++i) Get(server->Port(), "");
    // Connections still open, one in the middle of its headers, when the server stops.
    RawClient idle(server->Port());
    RawClient half(server->Port());
    half.Send("GET / HTTP/1.1\r\nHost:");
    server.reset();
  }
  EXPECT_EQ(Entries("/proc/self/fd"), fds);
  // A joined thread may stay listed for a moment: the kernel lets the joiner go on before it
  // has removed the thread's entry.
  for (auto deadline = std::chrono::steady_clock::now() + 2s;
       Entries("/proc/self/task") != threads && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Entries("/proc/self/task"), threads);
}

}  // namespace
}  // namespace kestu::web
