#pragma once
// A plain http server on loopback, on a thread and main context of its own
// so that blocking clients and the page route can reach it from anywhere.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <libsoup/soup.h>

namespace bridge_test {

struct RecordedRequest {
  std::string method;
  std::string path;  // with the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(const std::string& name) const;  // "" when absent
};

class FixtureServer {
 public:
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Served at `path` with status 200. "/echo" answers every request with
  // its method, path and body; "/ws" is a WebSocket echo.
  void add_page(const std::string& path, const std::string& content_type, const std::string& body);
  std::vector<RecordedRequest> requests() const;

 private:
  static void on_request(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
  static void on_websocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection*, gpointer);
  void run();

  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::string, std::string>> pages_;
  std::vector<RecordedRequest> requests_;
  std::vector<SoupWebsocketConnection*> sockets_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Sends `request` to 127.0.0.1:port and returns everything received until
// the peer closes or `timeout_ms` passes without data.
std::string raw_exchange(std::uint16_t port, const std::string& request, int timeout_ms = 5000);

// A connection to 127.0.0.1:port that has sent `request` and stays open;
// -1 if it could not connect. The caller closes it.
int open_exchange(std::uint16_t port, const std::string& request);
// Reads from `fd` until `wanted` has arrived (true) or `timeout_ms` passes
// without data or the peer closes (false).
bool receive_until(int fd, const std::string& wanted, int timeout_ms = 60'000);

struct ParsedResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string header(const std::string& name) const;  // "" when absent
};

// The responses in `bytes`, framed by Content-Length (or the end of the
// bytes when there is none).
std::vector<ParsedResponse> parse_responses(const std::string& bytes, bool with_bodies = true);

}  // namespace bridge_test
