// The page route over raw sockets: local answers from a fixture table,
// forwarding to a loopback server, and refusal of bad input.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/assets/asset_table.h"
#include "platform/gtk/page_route.h"
#include "tests/bridge/fixture_server.h"

namespace bridge_fixture {
// The embedded fixture table; its "hello.txt" entry is exactly "hello from the table\n", as the
// tests below expect.
platform::assets::EmbeddedAssets pages();
}

namespace {

using bridge_test::FixtureServer;
using bridge_test::parse_responses;
using bridge_test::raw_exchange;
using platform::gtk::PageRoute;

using namespace std::string_literals;
// Requests for this host are answered from the asset table; other hosts and ports are forwarded.
constexpr char local_host[] = "pages.localhost";

// Each test gets its own route with a 400 ms head timeout and a 2 s idle timeout, so the
// stalled-client cases end quickly.
class PageRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // assets_ and policy_ are initialized as members before SetUp runs, so the pointers handed to
    // the route are valid for its whole life.
    PageRoute::Settings settings{local_host, assets_.get(), &policy_};
    settings.head_timeout = std::chrono::milliseconds(400);
    settings.idle_timeout = std::chrono::milliseconds(2000);
    auto started = PageRoute::start(settings);
    ASSERT_TRUE(started.ok()) << started.error().message;
    route_ = std::move(started).value();
  }

  // Each call opens a fresh connection and returns every byte until the route closes it or
  // timeout_ms passes with no data.
  std::string send(const std::string& request, int timeout_ms = 5000) {
    return raw_exchange(route_->port(), request, timeout_ms);
  }

  std::unique_ptr<platform::assets::AssetSource> assets_ =
      platform::assets::make_embedded_asset_source(bridge_fixture::pages());
  platform::assets::PolicySettings policy_;
  // Declared after assets_ and policy_, so it is destroyed before them and never outlives the
  // pointers it holds.
  std::unique_ptr<PageRoute> route_;
};

// Local requests are recognized in several forms: the host matches case-insensitively, the query
// and fragment are ignored, an explicit :80 is the same origin, "%2E" decodes to '.', and an
// origin-form target relies on the Host header. A missing asset answers 500 with its name in the
// body. Every answer carries the local origin as Access-Control-Allow-Origin and echoes
// Connection: close.
TEST_F(PageRouteTest, AnswersLocalRequestsFromTheTable) {
  struct Case {
    std::string target;
    int status;
    std::string body_start;
  } cases[] = {
      {"http://pages.localhost/hello.txt", 200, "hello from the table"},
      {"http://PAGES.localhost/hello.txt?x=1#top", 200,
       "hello from the table"},                                              // host case, query, fragment
      {"http://pages.localhost:80/hello.txt", 200, "hello from the table"},  // the default port is the origin
      {"http://pages.localhost/hello%2Etxt", 200, "hello from the table"},
      {"http://pages.localhost/missing.css", 500, "asset not found: missing.css"},
      {"/hello.txt", 200, "hello from the table"},  // origin form with a Host header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto responses = parse_responses(
        send("GET " + c.target + " HTTP/1.1\r\nHost: pages.localhost\r\nConnection: close\r\n\r\n"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, c.status);
    // rfind(prefix, 0) == 0 means the body starts with body_start.
    EXPECT_EQ(responses[0].body.rfind(c.body_start, 0), 0u) << responses[0].body;
    EXPECT_EQ(responses[0].header("Access-Control-Allow-Origin"), "http://pages.localhost");
    EXPECT_EQ(responses[0].header("Connection"), "close");
  }
}

// Two requests are pipelined on one connection. The HEAD lacks Connection: close, so the route
// keeps the connection open and answers the GET on it too.
TEST_F(PageRouteTest, KeepsLocalConnectionsAliveAndAnswersHeadWithoutBody) {
  const std::string bytes = send(
      "HEAD http://pages.localhost/hello.txt HTTP/1.1\r\nHost: pages.localhost\r\n\r\n"
      "GET http://pages.localhost/hello.txt HTTP/1.1\r\nHost: pages.localhost\r\nConnection: close\r\n\r\n");
  // The search starts at offset 1 to skip the first status line and find the second response. The
  // HEAD part is parsed without bodies because framing by its Content-Length would otherwise
  // swallow the GET response.
  const std::size_t split = bytes.find("HTTP/1.1", 1);
  ASSERT_NE(split, std::string::npos) << bytes;
  const auto head = parse_responses(bytes.substr(0, split), /*with_bodies=*/false);
  const auto get = parse_responses(bytes.substr(split));
  ASSERT_EQ(head.size(), 1u);
  ASSERT_EQ(get.size(), 1u);
  // The HEAD advertises the GET body's length, 21 for "hello from the table\n", while sending no
  // body.
  EXPECT_EQ(head[0].header("Content-Length"), std::to_string(get[0].body.size()));
  // A kept-alive answer carries no Connection header.
  EXPECT_EQ(head[0].header("Connection"), "");
  EXPECT_EQ(get[0].body, "hello from the table\n");
}

// The numeric X-Platform-Page-Id selects the start origin registered for that view. An unknown id,
// a non-numeric "7x", or a missing header all fall back to the local origin.
TEST_F(PageRouteTest, TakesAccessControlOriginFromTheRequestingView) {
  route_->set_view_start_origin(7, "https://app.example.test");
  struct Case {
    std::string page_id_line;
    std::string origin;
  } cases[] = {
      {"X-Platform-Page-Id: 7\r\n", "https://app.example.test"},
      {"X-Platform-Page-Id: 8\r\n", "http://pages.localhost"},   // unknown view
      {"X-Platform-Page-Id: 7x\r\n", "http://pages.localhost"},  // not a number
      {"", "http://pages.localhost"},                            // no id at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_id_line);
    const auto responses = parse_responses(send("GET http://pages.localhost/hello.txt HTTP/1.1\r\n" +
                                                c.page_id_line + "Connection: close\r\n\r\n"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].header("Access-Control-Allow-Origin"), c.origin);
  }
  // Once the view is forgotten, id 7 also falls back to the local origin.
  route_->forget_view(7);
  const auto after = parse_responses(send(
      "GET http://pages.localhost/hello.txt HTTP/1.1\r\nX-Platform-Page-Id: 7\r\nConnection: close\r\n\r\n"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].header("Access-Control-Allow-Origin"), "http://pages.localhost");
}

// Every malformed request must still get exactly one 400 answer that closes the connection and has
// a plain-text type. The "s" suffix makes std::string literals so the embedded NUL bytes are kept
// rather than ending the string.
TEST_F(PageRouteTest, RefusesBadInputWithAWellFormedResponse) {
  struct Case {
    std::string name;
    std::string request;
    int status;
  } cases[] = {
      {"overlong request line",
       "GET http://pages.localhost/" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\n\r\n", 400},
      {"overlong headers",
       "GET http://pages.localhost/hello.txt HTTP/1.1\r\nX-Big: " + std::string(70 * 1024, 'b') + "\r\n\r\n",
       400},
      {"garbage", "\x16\x03\x01 hello there\r\n\r\n", 400},
      {"NUL in the target", "GET http://pages.localhost/a\0b HTTP/1.1\r\n\r\n"s, 400},
      {"NUL in a header", "GET http://pages.localhost/ HTTP/1.1\r\nX: a\0b\r\n\r\n"s, 400},
      {"invalid percent-encoding", "GET http://pages.localhost/%zz.txt HTTP/1.1\r\n\r\n", 400},
      {"truncated percent-encoding", "GET http://pages.localhost/hello%2 HTTP/1.1\r\n\r\n", 400},
      {"unknown version", "GET http://pages.localhost/hello.txt HTTP/2.0\r\n\r\n", 400},
      {"header without colon", "GET http://pages.localhost/hello.txt HTTP/1.1\r\nBroken\r\n\r\n", 400},
      {"folded header", "GET http://pages.localhost/hello.txt HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
      {"https target", "GET https://pages.localhost/hello.txt HTTP/1.1\r\n\r\n", 400},
      {"credentials", "GET http://user@pages.localhost/hello.txt HTTP/1.1\r\n\r\n", 400},
      {"bad port", "GET http://pages.localhost:99999/ HTTP/1.1\r\n\r\n", 400},
      {"CONNECT without port", "CONNECT example.test HTTP/1.1\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto responses = parse_responses(send(c.request));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, c.status);
    EXPECT_EQ(responses[0].header("Connection"), "close");
    EXPECT_EQ(responses[0].header("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(PageRouteTest, ClosesConnectionsOfStalledClients) {
  const auto started = std::chrono::steady_clock::now();
  // Half a request head, then silence: the route gives up after its head time.
  const auto responses =
      parse_responses(send("GET http://pages.localhost/hello.txt HTTP/1.1\r\nHost: pa", 10'000));
  // The client waits up to 10 s, so finishing under 5 s shows the route's 400 ms head timeout
  // ended the exchange.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_EQ(responses.size(), 1u);
  // The route answers the half-sent head with 408 before closing.
  EXPECT_EQ(responses[0].status, 408);
  // An idle kept-alive connection is closed without a word.
  EXPECT_EQ(send("", 10'000), "");
}

// The same POST is sent through the route (absolute target, Proxy-Connection, page id) and
// directly (origin form, Connection: close), and the fixture records both requests.
TEST_F(PageRouteTest, ForwardsOtherRequestsUnchanged) {
  FixtureServer server;
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  const std::string headers = "Host: " + authority +
                              "\r\nX-Custom: one\r\nX-Custom: two\r\nContent-Type: text/plain\r\n"
                              "Content-Length: 11\r\n";
  const std::string via_route =
      send("POST http://" + authority + "/echo?q=1 HTTP/1.1\r\n" + headers +
           "Proxy-Connection: keep-alive\r\nX-Platform-Page-Id: 3\r\n\r\nhello world");
  const std::string direct = raw_exchange(
      server.port(), "POST /echo?q=1 HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\nhello world");
  const auto routed_response = parse_responses(via_route);
  const auto direct_response = parse_responses(direct);
  ASSERT_EQ(routed_response.size(), 1u) << via_route;
  ASSERT_EQ(direct_response.size(), 1u);
  EXPECT_EQ(routed_response[0].status, direct_response[0].status);
  EXPECT_EQ(routed_response[0].body, direct_response[0].body);
  // The /echo body is the method, the path with its query, a space and the request body.
  EXPECT_EQ(routed_response[0].body, "POST /echo?q=1 hello world");
  // The fixture's own X-Fixture header passes back through the route.
  EXPECT_EQ(routed_response[0].header("X-Fixture"), "yes");
  EXPECT_EQ(routed_response[0].header("Connection"), "close");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Connection can differ between the two paths, so it is removed before the headers are compared;
  // order and duplicates such as the two X-Custom lines must still match.
  auto without_connection = [](std::vector<std::pair<std::string, std::string>> list) {
    std::erase_if(list, [](const auto& header) { return header.first == "Connection"; });
    return list;
  };
  EXPECT_EQ(without_connection(requests[0].headers), without_connection(requests[1].headers));
  EXPECT_EQ(requests[0].body, requests[1].body);
  // requests[0] is the routed request because it was sent first, and the route stripped its bridge
  // and proxy headers.
  EXPECT_EQ(requests[0].header("X-Platform-Page-Id"), "");
  EXPECT_EQ(requests[0].header("Proxy-Connection"), "");
}

// The local host with a non-default port is a different origin, so it is forwarded to the
// fixture's /echo rather than served from the table.
TEST_F(PageRouteTest, ForwardsTheLocalHostWithAnotherPort) {
  FixtureServer server;
  const auto responses = parse_responses(send("GET http://pages.localhost:" + std::to_string(server.port()) +
                                              "/echo HTTP/1.1\r\nHost: pages.localhost\r\n\r\n"));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 201);
  EXPECT_EQ(responses[0].body, "GET /echo ");
}

// CONNECT opens a tunnel. The route replies "200 Connection Established" with an empty head and
// then relays the following bytes untouched, so the GET reaches the fixture.
TEST_F(PageRouteTest, TunnelsConnect) {
  FixtureServer server;
  const std::string bytes =
      send("CONNECT 127.0.0.1:" + std::to_string(server.port()) +
           " HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(bytes.rfind("HTTP/1.1 200 Connection Established\r\n\r\n", 0), 0u) << bytes;
  // Skipping past the tunnel reply's blank line (+4 for "\r\n\r\n") leaves only the fixture's
  // response.
  const auto responses = parse_responses(bytes.substr(bytes.find("\r\n\r\n") + 4));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].body, "GET /echo ");
}

// Nothing is expected to listen on loopback port 1, which gives 502. A target naming the route's
// own address would loop back into itself and gives 508.
TEST_F(PageRouteTest, AnswersUnreachableAndLoopingTargets) {
  const auto unreachable =
      parse_responses(send("GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n"));
  ASSERT_EQ(unreachable.size(), 1u);
  EXPECT_EQ(unreachable[0].status, 502);
  const std::string self = "127.0.0.1:" + std::to_string(route_->port());
  const auto looping =
      parse_responses(send("GET http://" + self + "/ HTTP/1.1\r\nHost: " + self + "\r\n\r\n"));
  ASSERT_EQ(looping.size(), 1u);
  EXPECT_EQ(looping[0].status, 508);
}

// A server that reads the request, answers `reply` and closes.
class OneShotServer {
 public:
  // Binding with sin_port left at zero lets the kernel choose a free port, which getsockname reads
  // back. The thread accepts one connection, reads once (up to 4096 bytes), writes reply and
  // closes. MSG_NOSIGNAL turns a write to a gone peer into an error instead of SIGPIPE.
  explicit OneShotServer(std::string reply) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, reply] {
      const int peer = ::accept(fd_, nullptr, nullptr);
      char buffer[4096];
      (void)::recv(peer, buffer, sizeof buffer, 0);
      (void)::send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(peer);
    });
  }
  // join blocks until that single connection has been accepted and served.
  ~OneShotServer() {
    thread_.join();
    ::close(fd_);
  }
  OneShotServer(const OneShotServer&) = delete;
  OneShotServer& operator=(const OneShotServer&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A silent close, a truncated head, and 70 KiB with no status line each must turn into a 502 from
// the route.
TEST_F(PageRouteTest, AnswersServersThatSendNoProperResponse) {
  for (const std::string& reply : {""s, "HTTP/1.1 200 OK\r\nContent-Le"s, std::string(70 * 1024, 'x')}) {
    SCOPED_TRACE(reply.substr(0, 30));
    OneShotServer server(reply);
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const auto responses =
        parse_responses(send("GET http://" + authority + "/ HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 502);
  }
}

// route_ is replaced with a route that has a two-minute head timeout; the assignment destroys the
// SetUp route first.
TEST_F(PageRouteTest, StopsWithConnectionsOpen) {
  // A kept-alive connection, answered once, that the route would hold for
  // two minutes waiting for its next request.
  PageRoute::Settings settings{local_host, assets_.get(), &policy_};
  settings.head_timeout = std::chrono::minutes(2);
  auto started = PageRoute::start(settings);
  ASSERT_TRUE(started.ok()) << started.error().message;
  route_ = std::move(started).value();
  const int open = bridge_test::open_exchange(
      route_->port(), "GET http://pages.localhost/hello.txt HTTP/1.1\r\nHost: pages.localhost\r\n\r\n");
  ASSERT_GE(open, 0);
  // The body arriving shows the request was served while the connection stays open and idle.
  EXPECT_TRUE(bridge_test::receive_until(open, "hello from the table")) << "the first answer";

  const auto stopping = std::chrono::steady_clock::now();
  // Destroying the route must return well before the two-minute head timeout, despite the open
  // connection.
  route_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::minutes(1))
      << "the route waited for the open connection";
  ::close(open);
}

}  // namespace
