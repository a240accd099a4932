// The page route over raw sockets: local answers from a fixture table,
// forwarding to a loopback server, refusal of bad input and of other users,
// and service that no number or kind of held connections can stop.

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/assets/asset_table.h"
#include "platform/gtk/page_route.h"
#include "tests/bridge/fixture_server.h"

namespace bridge_fixture {
platform::assets::EmbeddedAssets pages();
}

namespace {

using bridge_test::FixtureServer;
using bridge_test::parse_responses;
using bridge_test::raw_exchange;
using platform::gtk::PageRoute;

using namespace std::string_literals;
constexpr char local_host[] = "pages.localhost";

// Tests that hold hundreds of connections need more descriptors than the
// usual soft limit of 1024 (each is open at both ends in this process).
void raise_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A client connection that the test keeps open.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) const { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until `text` has arrived, the peer has closed, or 10 s pass.
  std::string read_until(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received_.find(text) == std::string::npos && !ended_ &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 100) <= 0) continue;
      char buffer[16384];
      const long count = static_cast<long>(::recv(fd_, buffer, sizeof buffer, 0));
      if (count <= 0) ended_ = true;
      if (count > 0) received_.append(buffer, static_cast<std::size_t>(count));
    }
    return received_;
  }
  // Whether the peer closes within 10 s.
  bool ends() {
    read_until(std::string(1, '\0') + "never");
    return ended_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool ended_ = false;
  std::string received_;
};

class PageRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    raise_file_limit();
    route_ = start_route(settings());
  }

  PageRoute::Settings settings() {
    PageRoute::Settings settings{local_host, assets_.get(), &policy_};
    settings.head_timeout = std::chrono::milliseconds(400);
    settings.idle_timeout = std::chrono::milliseconds(2000);
    return settings;
  }

  static std::unique_ptr<PageRoute> start_route(const PageRoute::Settings& settings) {
    auto started = PageRoute::start(settings);
    EXPECT_TRUE(started.ok()) << started.error().message;
    return started.ok() ? std::move(started).value() : nullptr;
  }

  std::string send(const std::string& request, int timeout_ms = 5000) {
    return raw_exchange(route_->port(), request, timeout_ms);
  }

  std::unique_ptr<platform::assets::AssetSource> assets_ =
      platform::assets::make_embedded_asset_source(bridge_fixture::pages());
  platform::assets::PolicySettings policy_;
  std::unique_ptr<PageRoute> route_;
};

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
      {"http://pages.localhost/%zz", 500, "asset not found: %zz"},  // bad escapes are the page server's
      {"http://pages.localhost/hello%2", 500, "asset not found: hello%2"},
      {"/hello.txt", 200, "hello from the table"},  // origin form with a Host header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const auto responses = parse_responses(
        send("GET " + c.target + " HTTP/1.1\r\nHost: pages.localhost\r\nConnection: close\r\n\r\n"));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, c.status);
    EXPECT_EQ(responses[0].body.rfind(c.body_start, 0), 0u) << responses[0].body;
    EXPECT_EQ(responses[0].header("Access-Control-Allow-Origin"), "http://pages.localhost");
    EXPECT_EQ(responses[0].header("Connection"), "close");
  }
}

TEST_F(PageRouteTest, KeepsLocalConnectionsAliveAndAnswersHeadWithoutBody) {
  const std::string bytes = send(
      "HEAD http://pages.localhost/hello.txt HTTP/1.1\r\nHost: pages.localhost\r\n\r\n"
      "GET http://pages.localhost/hello.txt HTTP/1.1\r\nHost: pages.localhost\r\nConnection: close\r\n\r\n");
  const std::size_t split = bytes.find("HTTP/1.1", 1);
  ASSERT_NE(split, std::string::npos) << bytes;
  const auto head = parse_responses(bytes.substr(0, split), /*with_bodies=*/false);
  const auto get = parse_responses(bytes.substr(split));
  ASSERT_EQ(head.size(), 1u);
  ASSERT_EQ(get.size(), 1u);
  EXPECT_EQ(head[0].header("Content-Length"), std::to_string(get[0].body.size()));
  EXPECT_EQ(head[0].header("Connection"), "");
  EXPECT_EQ(get[0].body, "hello from the table\n");
}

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
  route_->forget_view(7);
  const auto after = parse_responses(send(
      "GET http://pages.localhost/hello.txt HTTP/1.1\r\nX-Platform-Page-Id: 7\r\nConnection: close\r\n\r\n"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].header("Access-Control-Allow-Origin"), "http://pages.localhost");
}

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
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 408);
  // An idle kept-alive connection is closed without a word.
  EXPECT_EQ(send("", 10'000), "");
}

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
  EXPECT_EQ(routed_response[0].body, "POST /echo?q=1 hello world");
  EXPECT_EQ(routed_response[0].header("X-Fixture"), "yes");
  EXPECT_EQ(routed_response[0].header("Connection"), "close");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  auto without_connection = [](std::vector<std::pair<std::string, std::string>> list) {
    std::erase_if(list, [](const auto& header) { return header.first == "Connection"; });
    return list;
  };
  EXPECT_EQ(without_connection(requests[0].headers), without_connection(requests[1].headers));
  EXPECT_EQ(requests[0].body, requests[1].body);
  EXPECT_EQ(requests[0].header("X-Platform-Page-Id"), "");
  EXPECT_EQ(requests[0].header("Proxy-Connection"), "");
}

// The local host name at another port is another origin, served perhaps by
// another local process: never forwarded, whatever the form of the request.
TEST_F(PageRouteTest, NeverForwardsTheLocalHostAtAnotherPort) {
  FixtureServer server;
  const std::string port = std::to_string(server.port());
  for (const std::string& request : {
           "GET http://pages.localhost:" + port + "/echo HTTP/1.1\r\nHost: pages.localhost\r\n\r\n",
           "GET /echo HTTP/1.1\r\nHost: pages.localhost:" + port + "\r\n\r\n",
           "GET ws://pages.localhost:" + port + "/ws HTTP/1.1\r\nHost: pages.localhost\r\n\r\n",
           "CONNECT pages.localhost:" + port + " HTTP/1.1\r\n\r\n",
           "CONNECT pages.localhost:80 HTTP/1.1\r\n\r\n"s,
       }) {
    SCOPED_TRACE(request);
    const auto responses = parse_responses(send(request));
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, 403);
  }
  EXPECT_TRUE(server.requests().empty());
  // Names below the local host name are not it, and go where they point.
  const auto below = parse_responses(
      send("GET http://x.pages.localhost:" + port + "/echo HTTP/1.1\r\nHost: x.pages.localhost\r\n\r\n"));
  ASSERT_EQ(below.size(), 1u);
  EXPECT_EQ(below[0].status, 201);
  EXPECT_EQ(below[0].body, "GET /echo ");
}

TEST_F(PageRouteTest, TunnelsConnect) {
  FixtureServer server;
  const std::string bytes =
      send("CONNECT 127.0.0.1:" + std::to_string(server.port()) +
           " HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(bytes.rfind("HTTP/1.1 200 Connection Established\r\n\r\n", 0), 0u) << bytes;
  const auto responses = parse_responses(bytes.substr(bytes.find("\r\n\r\n") + 4));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].body, "GET /echo ");
}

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

TEST_F(PageRouteTest, StopsWithConnectionsOpen) {
  // Heads are waited for far longer than the client waits for the close, so
  // only stopping the route can end the held connection in time.
  auto settings = this->settings();
  settings.head_timeout = std::chrono::minutes(5);
  route_ = start_route(settings);
  Client held(route_->port());
  ASSERT_TRUE(held.connected());
  held.send("GET http://pages.localhost/");
  // The route has come round to it once a later exchange is answered.
  EXPECT_EQ(
      parse_responses(send("GET http://pages.localhost/hello.txt HTTP/1.1\r\nHost: pages.localhost\r\n\r\n"))
          .size(),
      1u);
  route_.reset();
  EXPECT_TRUE(held.ends()) << "a held connection outlived the route";
}

// What another local user's client receives: the bytes, as Python's repr.
std::string exchange_as_another_user(std::uint16_t port, const std::string& request) {
  const std::string script =
      "import socket, sys\n"
      "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
      "data = b''\n"
      "try:\n"
      "    s.sendall(sys.argv[2].encode())\n"
      "    s.settimeout(10)\n"
      "    while chunk := s.recv(65536):\n"
      "        data += chunk\n"
      "except OSError:\n"
      "    pass\n"
      "sys.stdout.write(repr(data))\n";
  const std::string port_text = std::to_string(port);
  const char* argv[] = {"setpriv", "--reuid=65534", "--regid=65534",   "--clear-groups", "/usr/bin/python3",
                        "-c",      script.c_str(),  port_text.c_str(), request.c_str(),  nullptr};
  gchar* output = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync("/", const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &output,
                    nullptr, &status, &error))
    return std::string("cannot run the client: ") + error->message;
  std::string text = output;
  g_free(output);
  return g_spawn_check_wait_status(status, nullptr) ? text : "the client failed: " + text;
}

TEST_F(PageRouteTest, ClosesOtherUsersConnectionsUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  FixtureServer server;
  const std::string upstream = "127.0.0.1:" + std::to_string(server.port());
  const std::string requests[] = {
      "CONNECT " + upstream + " HTTP/1.1\r\n\r\nGET /echo HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET http://" + upstream + "/echo HTTP/1.1\r\nHost: " + upstream + "\r\n\r\n",
      "GET http://pages.localhost/hello.txt HTTP/1.1\r\nX-Platform-Page-Id: 1\r\n\r\n",
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    EXPECT_EQ(exchange_as_another_user(route_->port(), request), "b''");
  }
  EXPECT_TRUE(server.requests().empty());
  // The program's own user is served as ever.
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    EXPECT_NE(send(request).find("HTTP/1.1 20"), std::string::npos);
  }
}

std::string local_request(const std::string& path) {
  return "GET http://pages.localhost" + path + " HTTP/1.1\r\nConnection: close\r\n\r\n";
}

// Idle connections, unfinished heads, tunnels and WebSockets, held open
// in numbers beyond any pool, leave the route answering at once.
TEST_F(PageRouteTest, AnswersWhileManyClientsHoldConnectionsOpen) {
  PageRoute::Settings long_waits = settings();
  long_waits.head_timeout = std::chrono::seconds(60);
  long_waits.idle_timeout = std::chrono::seconds(60);
  route_ = start_route(long_waits);
  FixtureServer server;
  const std::string upstream = "127.0.0.1:" + std::to_string(server.port());
  constexpr int held = 70;
  std::vector<std::unique_ptr<Client>> clients;
  auto open = [&](const std::string& bytes) {
    clients.push_back(std::make_unique<Client>(route_->port()));
    ASSERT_TRUE(clients.back()->connected());
    if (!bytes.empty()) clients.back()->send(bytes);
  };
  for (int i = 0; i < held; ++i) {
    open("");
    open("GET http://pages.localhost/hello.txt HTTP/1.1\r\nHost: pa");
    open("CONNECT " + upstream + " HTTP/1.1\r\n\r\n");
    open("GET ws://" + upstream + "/ws HTTP/1.1\r\nHost: " + upstream +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  }
  for (std::size_t i = 2; i < clients.size(); i += 4) {
    EXPECT_NE(clients[i]->read_until("\r\n\r\n").find("200 Connection Established"), std::string::npos);
    EXPECT_NE(clients[i + 1]->read_until("\r\n\r\n").find("101 Switching Protocols"), std::string::npos);
  }
  const auto local = parse_responses(send(local_request("/hello.txt")));
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].body, "hello from the table\n");
  const auto forwarded =
      parse_responses(send("GET http://" + upstream + "/echo HTTP/1.1\r\nHost: " + upstream + "\r\n\r\n"));
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].body, "GET /echo ");
}

TEST_F(PageRouteTest, MakesRoomByClosingTheLongestWaitingHead) {
  PageRoute::Settings few = settings();
  few.max_connections = 4;
  few.head_timeout = std::chrono::seconds(60);
  route_ = start_route(few);
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::make_unique<Client>(route_->port()));
    waiting.back()->send("GET http://pages.localhost/hello.txt HTTP/1.1\r\n");
    // Each is adopted before the next arrives, so the first waits longest.
    const auto answered = parse_responses(send(local_request("/hello.txt")));
    ASSERT_EQ(answered.size(), 1u);
  }
  EXPECT_TRUE(waiting.front()->ends());
  waiting.back()->send("\r\n");
  EXPECT_NE(waiting.back()->read_until("hello from the table").find("hello from the table"),
            std::string::npos);
}

TEST_F(PageRouteTest, KeepsAnsweringThroughConnectionBursts) {
  for (int burst = 0; burst < 10; ++burst) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 100; ++i) {
      clients.push_back(std::make_unique<Client>(route_->port()));
      if (i % 3 == 1) clients.back()->send("GET http://pages.local");
      if (i % 3 == 2) clients.back()->send(local_request("/hello.txt"));
    }
  }
  const auto responses = parse_responses(send(local_request("/hello.txt")));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].body, "hello from the table\n");
}

}  // namespace
