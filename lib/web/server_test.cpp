#include "lib/web/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "lib/web/test_client.h"

namespace web {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using web::test::RawClient;
using web::test::StatusOf;

std::unique_ptr<Server> StartOrDie(ServerOptions options, Handler handler) {
  auto server = Server::Start(std::move(options), std::move(handler));
  if (!server) ADD_FAILURE() << server.error();
  return server ? std::move(*server) : nullptr;
}

ServerOptions Loopback() {
  ServerOptions options;
  options.listen_address = "127.0.0.1:0";
  return options;
}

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
    std::string reply = client.ReadResponse();
    EXPECT_EQ(StatusOf(reply), 200) << path;
    EXPECT_THAT(reply, Not(HasSubstr("Connection: close"))) << path;
    EXPECT_THAT(reply, HasSubstr(std::string("GET ") + path + "\n"));
    EXPECT_FALSE(client.Closed()) << path;
  }
}

TEST(Server, RequestBodyIsDroppedUpToABound) {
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
  while (client.Send(std::string(10000, 'b'))) {
  }
  std::string big = client.ReadAll();
  EXPECT_TRUE(StatusOf(big) == 413 || big.empty()) << big.substr(0, 40);
  EXPECT_TRUE(client.Closed());
  EXPECT_EQ(calls, 1);
}

TEST(Server, AddressInUseIsSaid) {
  auto first = StartOrDie(Loopback(), Echo);
  ASSERT_NE(first, nullptr);
  ServerOptions options = Loopback();
  options.listen_address = "127.0.0.1:" + std::to_string(first->Port());
  auto second = Server::Start(options, Echo);
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error(), HasSubstr("address already in use"));
  EXPECT_THAT(second.error(), HasSubstr(options.listen_address));
}

TEST(Server, EveryInterfaceMeansIPv4AndIPv6) {
  ServerOptions options;
  options.listen_address = ":0";
  auto server = StartOrDie(options, Echo);
  ASSERT_NE(server, nullptr);
  const char* request = "GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(StatusOf(Exchange(server->Port(), request, AF_INET)), 200);
  EXPECT_EQ(StatusOf(Exchange(server->Port(), request, AF_INET6)), 200);
}

TEST(Server, BracketedIPv6Address) {
  ServerOptions options;
  options.listen_address = "[::1]:0";
  auto server = StartOrDie(options, Echo);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(StatusOf(Exchange(server->Port(),
                              "GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", AF_INET6)),
            200);
}

TEST(Server, BadListenAddressesAreRefused) {
  for (const char* address : {"9448", "127.0.0.1:", "127.0.0.1:65536", "::1:9448", "[::1:9448",
                              "127.0.0.1:http", "no.such.host.invalid:9448"}) {
    ServerOptions options;
    options.listen_address = address;
    auto server = Server::Start(options, Echo);
    EXPECT_FALSE(server) << address;
    if (!server) {
      EXPECT_THAT(server.error(), HasSubstr(address));
    }
  }
}

}  // namespace
}  // namespace web
