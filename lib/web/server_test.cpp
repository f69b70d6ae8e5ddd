/*
 * Tests the HTTP server over real sockets, comparing the raw bytes of its answers with what the
 * handler returned or the server decided by itself. Most tests start a server on a free port
 * through StartOrDie, send literal request text with Exchange, and search the reply for status,
 * headers and body. Echo writes the parsed request into the body, so one reply shows both how the
 * request was read and how the response was written. Tests that need several steps on one
 * connection, or that watch it close, drive a RawClient directly.
 */
#include "lib/web/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "lib/web/test_client.h"

namespace kestu::web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using web::test::RawClient;
using web::test::StatusOf;

// Despite the name, a failed start only records a test failure and returns null, because a fatal
// gtest assertion cannot be used in a function that returns a value. Callers therefore check for
// null before they touch the server.
std::unique_ptr<Server> StartOrDie(ServerOptions options, Handler handler) {
  auto server = Server::Start(std::move(options), std::move(handler));
  if (!server) ADD_FAILURE() << server.error();
  return server ? std::move(*server) : nullptr;
}

// Port 0 lets the system pick a free port, so tests do not collide with each other or with a
// running service; the number chosen is read back with Port().
ServerOptions Loopback() {
  ServerOptions options;
  options.listen_addresses = {"127.0.0.1:0"};
  return options;
}

// The last request passed in carries "Connection: close" or is HTTP/1.0, so the server ends the
// connection once it has answered. A kept-alive connection would leave the read waiting until the
// server's idle timeout, 10 seconds by default.
std::string Exchange(std::uint16_t port, std::string_view request, int family = AF_INET) {
  RawClient client(port, family);
  EXPECT_TRUE(client.Connected());
  client.Send(request);
  return client.ReadAll();
}

// The handler echoes what the server handed it, so the tests see the request as parsed.
Response Echo(const Request& request) {
  Response response;
  response.body = request.method + " " + request.path + "\n";
  for (const auto& [name, value] : request.headers) response.body += name + "=" + value + "\n";
  response.headers.emplace_back("X-Extra", "yes");
  return response;
}

TEST(Server, AnswersWhatTheHandlerReturns) {
  auto server = StartOrDie(Loopback(), Echo);
  ASSERT_NE(server, nullptr);
  ASSERT_NE(server->Port(), 0);
  std::string reply = Exchange(server->Port(),
                               "GET /metrics?x=1 HTTP/1.1\r\nHost: a\r\nX-Mixed-Case: v\r\n"
                               "Connection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(reply), 200);
  EXPECT_THAT(reply, HasSubstr("Content-Type: text/plain; charset=utf-8\r\n"));
  EXPECT_THAT(reply, HasSubstr("X-Extra: yes\r\n"));
  // The blank line in front ties the match to the start of the body, and the newline right after
  // /metrics shows that "?x=1" was cut from the path.
  EXPECT_THAT(reply, HasSubstr("\r\n\r\nGET /metrics\n"));
  EXPECT_THAT(reply, HasSubstr("x-mixed-case=v\n"));
}

TEST(Server, HeadGetsHeadersWithoutBody) {
  auto server = StartOrDie(Loopback(), [](const Request&) {
    Response r;
    r.body = "a body that must not be sent";
    return r;
  });
  ASSERT_NE(server, nullptr);
  std::string reply =
      Exchange(server->Port(), "HEAD / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(reply), 200);
  EXPECT_THAT(reply, Not(HasSubstr("a body")));
}

// An answer to HEAD that does not know its GET's length announces none (a length of 0 would
// say the body is empty), and the connection serves the next request.
TEST(Server, HeadWithoutALength) {
  auto server = StartOrDie(Loopback(), [](const Request& request) {
    Response r;
    r.length_unknown = request.method == "HEAD";
    r.body = request.method == "HEAD" ? "" : "next\n";
    return r;
  });
  ASSERT_NE(server, nullptr);
  std::string reply = Exchange(server->Port(),
                               "HEAD /m HTTP/1.1\r\nHost: a\r\n\r\n"
                               "GET /m HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  // Both requests go out in one write, so two answers are expected back to back. Searching from
  // offset 1 skips the status line at offset 0; finding nothing means the connection did not
  // survive the HEAD.
  auto second = reply.find("HTTP/1.1 200", 1);
  ASSERT_NE(second, std::string::npos) << reply;
  EXPECT_THAT(reply.substr(0, second), Not(HasSubstr("Content-Length")));
  EXPECT_THAT(reply.substr(second), HasSubstr("Content-Length: 5\r\n"));
  EXPECT_THAT(reply.substr(second), HasSubstr("\r\n\r\nnext\n"));
}

TEST(Server, QueryArgumentsDecodedInOrder) {
  auto server = StartOrDie(Loopback(), [](const Request& request) {
    Response r;
    r.body = request.path + "\n";
    for (const auto& [key, value] : request.query) r.body += key + "=" + value + ";";
    return r;
  });
  ASSERT_NE(server, nullptr);
  std::string reply = Exchange(server->Port(),
                               "GET /metrics?collect%5B%5D=status&collect[]=a%20b&bare HTTP/1.1\r\n"
                               "Host: a\r\nConnection: close\r\n\r\n");
  // The encoded %5B%5D and the literal [] give the same key, and the repeated key stays as two
  // entries in the order sent, which a map would not keep. "a%20b" becomes "a b", and "bare" gets
  // an empty value.
  EXPECT_THAT(reply, HasSubstr("\r\n\r\n/metrics\ncollect[]=status;collect[]=a b;bare=;"));
}

TEST(Server, StatusAndContentTypeComeFromTheHandler) {
  auto server = StartOrDie(Loopback(), [](const Request&) {
    return Response{503, "text/html", "busy", {}};
  });
  ASSERT_NE(server, nullptr);
  std::string reply =
      Exchange(server->Port(), "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(reply), 503);
  EXPECT_THAT(reply, HasSubstr("Content-Type: text/html\r\n"));
}

TEST(Server, HandlerThatThrowsGives500) {
  auto server =
      StartOrDie(Loopback(), [](const Request&) -> Response { throw std::runtime_error("boom"); });
  ASSERT_NE(server, nullptr);
  std::string reply =
      Exchange(server->Port(), "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(reply), 500);
  EXPECT_THAT(reply, Not(HasSubstr("boom")));
}

// Regression: answering on the first call for a request made the library close every
// connection after one response, so each scrape paid a new connection and a new thread.
TEST(Server, ConnectionIsKeptAlive) {
  auto server = StartOrDie(Loopback(), Echo);
  ASSERT_NE(server, nullptr);
  RawClient client(server->Port());
  for (const char* path : {"/a", "/b"}) {
    client.Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: a\r\n\r\n");
    // Reads a single response, since the connection is meant to stay open for the second path.
    std::string reply = client.ReadResponse();
    EXPECT_EQ(StatusOf(reply), 200) << path;
    EXPECT_THAT(reply, Not(HasSubstr("Connection: close"))) << path;
    EXPECT_THAT(reply, HasSubstr(std::string("GET ") + path + "\n"));
    EXPECT_FALSE(client.Closed()) << path;
  }
}

TEST(Server, RequestBodyIsDroppedUpToABound) {
  // Atomic because the handler runs on the server's threads. It is declared before the server so
  // that it outlives it: the server's destructor joins those threads before the counter goes away.
  std::atomic<int> calls{0};
  auto server = StartOrDie(Loopback(), [&](const Request& r) {
    ++calls;
    return Echo(r);
  });
  ASSERT_NE(server, nullptr);
  std::string small = Exchange(server->Port(),
                               "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n"
                               "Connection: close\r\n\r\nhello");
  EXPECT_EQ(StatusOf(small), 200);
  EXPECT_THAT(small, HasSubstr("POST /x\n"));
  EXPECT_EQ(calls, 1);
  // Past the bound the server answers 413 and closes; the client, still sending, may see the
  // connection reset before it reads the answer.
  RawClient client(server->Port());
  client.Send("POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n");
  // Keeps sending until a send fails, which is how the client notices that the server has closed;
  // the announced length of 1000000 would be reached after 100 rounds.
  while (client.Send(std::string(10000, 'b'))) {
  }
  std::string big = client.ReadAll();
  EXPECT_TRUE(StatusOf(big) == 413 || big.empty()) << big.substr(0, 40);
  EXPECT_TRUE(client.Closed());
  // Still 1 from the small request, so the oversize one never reached the handler.
  EXPECT_EQ(calls, 1);
}

// A body past the bound that the client announces is refused before the client sends it, so
// a client that waits to be told to go on (as curl does) reads the 413 instead of a reset.
TEST(Server, AnnouncedOversizeBodyGets413AtOnce) {
  auto server = StartOrDie(Loopback(), Echo);
  ASSERT_NE(server, nullptr);
  RawClient client(server->Port());
  client.Send(
      "POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(StatusOf(client.ReadAll()), 413);
}

TEST(Server, RequestLineAndFraming) {
  auto server = StartOrDie(Loopback(), Echo);
  ASSERT_NE(server, nullptr);
  struct Case {
    const char* request;
    int status;
    const char* handled;  // what the handler saw, for a 200
  };
  // HTTP/1.1 requires a Host header and HTTP/1.0 does not. An absolute URL is reduced to its path,
  // "/" if it has none; its scheme matches in either case but must be http, and its host must not
  // be empty. Repeated Content-Length headers pass only if they agree: 5 and 6 leave the end of
  // the body ambiguous.
  const Case cases[] = {
      {"GET /x HTTP/1.1\r\nConnection: close\r\n\r\n", 400, nullptr},
      {"GET /x HTTP/1.0\r\n\r\n", 200, "GET /x\n"},
      {"GET http://a:9448/x?q=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200, "GET /x\n"},
      {"GET HTTP://a HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200, "GET /\n"},
      {"GET ftp://a/x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 400, nullptr},
      {"GET http:///x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 400, nullptr},
      {"POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 6\r\n"
       "Connection: close\r\n\r\nhello!",
       400, nullptr},
      {"POST /x HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 5\r\n"
       "Connection: close\r\n\r\nhello",
       200, "POST /x\n"},
  };
  for (const Case& c : cases) {
    std::string reply = Exchange(server->Port(), c.request);
    EXPECT_EQ(StatusOf(reply), c.status) << c.request;
    if (c.handled != nullptr) {
      EXPECT_THAT(reply, HasSubstr(std::string("\r\n\r\n") + c.handled));
    }
  }
}

TEST(Server, ConfiguredHeadersGoOnEveryAnswer) {
  ServerOptions options = Loopback();
  options.config.headers = {{"X-Frame-Options", "deny"},
                            {"Strict-Transport-Security", "max-age=1"}};
  options.config.basic_auth_users = {
      {"alice", "$2b$04$YPrXK8XH29772fAzRu.JFe4eeJ/O35i.Wtgoa1FpTdy37M5wZNm6K"}};
  auto server = StartOrDie(options, Echo);
  ASSERT_NE(server, nullptr);
  for (const char* auth : {"", "Authorization: Basic YWxpY2U6czNjcmV0\r\n"}) {
    std::string reply = Exchange(server->Port(), std::string("GET / HTTP/1.1\r\nHost: a\r\n") +
                                                     auth + "Connection: close\r\n\r\n");
    // True when this round adds an Authorization line; the 401 that the server produces itself
    // must carry the configured headers too.
    EXPECT_EQ(StatusOf(reply), *auth ? 200 : 401);
    EXPECT_THAT(reply, HasSubstr("X-Frame-Options: deny\r\n"));
    EXPECT_THAT(reply, HasSubstr("Strict-Transport-Security: max-age=1\r\n"));
  }
}

TEST(Server, AddressInUseIsSaid) {
  auto first = StartOrDie(Loopback(), Echo);
  ASSERT_NE(first, nullptr);
  ServerOptions options = Loopback();
  options.listen_addresses = {"127.0.0.1:" + std::to_string(first->Port())};
  // Calls Start directly, since StartOrDie would report the expected error as a test failure. The
  // first server must stay alive here to hold the port.
  auto second = Server::Start(options, Echo);
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error(), HasSubstr("address already in use"));
  EXPECT_THAT(second.error(), HasSubstr(options.listen_addresses[0]));
}

TEST(Server, EveryInterfaceMeansIPv4AndIPv6) {
  ServerOptions options;
  options.listen_addresses = {":0"};
  auto server = StartOrDie(options, Echo);
  ASSERT_NE(server, nullptr);
  const char* request = "GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  // The same port number is used for both families, so the two must share it even when the system
  // chooses it.
  EXPECT_EQ(StatusOf(Exchange(server->Port(), request, AF_INET)), 200);
  EXPECT_EQ(StatusOf(Exchange(server->Port(), request, AF_INET6)), 200);
}

TEST(Server, BracketedIPv6Address) {
  ServerOptions options;
  options.listen_addresses = {"[::1]:0"};
  auto server = StartOrDie(options, Echo);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(StatusOf(Exchange(server->Port(),
                              "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", AF_INET6)),
            200);
}

TEST(Server, BadListenAddressesAreRefused) {
  // In order: no colon, an empty port, a port one above the 16-bit maximum, an IPv6 address
  // without brackets, an unclosed bracket, a service name instead of a number, and a host under
  // .invalid, a domain reserved so that it never resolves.
  for (const char* address : {"9448", "127.0.0.1:", "127.0.0.1:65536", "::1:9448", "[::1:9448",
                              "127.0.0.1:http", "no.such.host.invalid:9448"}) {
    ServerOptions options;
    options.listen_addresses = {address};
    auto server = Server::Start(options, Echo);
    EXPECT_FALSE(server) << address;
    // The expectation above does not stop the test, and error() may only be called when there is
    // no value.
    if (!server) {
      EXPECT_THAT(server.error(), HasSubstr(address));
    }
  }
}

}  // namespace
}  // namespace kestu::web
