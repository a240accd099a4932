#pragma once
// The page route's client connections, all served on one thread's main
// context with asynchronous GIO streams, so that no client can hold what
// another needs: a connection waits for its request head without a buffer
// of its own and for at most the head time, answers from the asset source
// on the spot, and relays forwarded exchanges and tunnels with bounded
// buffers. Every call is made on that thread, with its context pushed as
// the thread default.

#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/assets/asset_table.h"
#include "platform/assets/page_policy.h"

namespace platform::gtk::route {

// Opens the upstream connection of a forwarded request or a tunnel.
class Connector {
 public:
  // A new reference to the connection, or null and the reason.
  using Done = std::function<void(GSocketConnection* connection, const std::string& error)>;
  virtual ~Connector() = default;
  // Calls `done` exactly once, from the thread-default main context.
  virtual void connect(const std::string& host, std::uint16_t port, GCancellable* cancellable, Done done) = 0;
};

// Connects through the network as the engine would: names under
// "localhost" are loopback. Resolving and connecting get `timeout`.
std::unique_ptr<Connector> make_network_connector(std::chrono::seconds timeout);

// The origin each view started at, keyed by page id: written from the UI
// thread, read by the route.
class ViewOrigins {
 public:
  void set(std::uint64_t page_id, std::string origin);
  void forget(std::uint64_t page_id);
  // The origin of the view whose page-id header value this is, if known.
  std::optional<std::string> find(std::optional<std::string_view> page_id) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, std::string> origins_;
};

struct Config {
  std::string local_host;  // lower case; the origin is "http://<local_host>"
  const assets::AssetSource* assets = nullptr;
  const assets::PolicySettings* policy = nullptr;
  std::chrono::milliseconds head_timeout{10'000};
  std::chrono::milliseconds idle_timeout{300'000};
  // Beyond it a new connection takes the place of the one that has waited
  // longest for a request head, or is closed when none is waiting.
  std::size_t max_connections = 256;
  std::uint16_t own_port = 0;  // an upstream connection to it would loop
};

class Connection;

class Connections {
 public:
  Connections(Config config, Connector& connector, const ViewOrigins& origins);
  // Closes every connection and waits for their cancelled operations.
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // Serves a newly accepted client connection (takes a reference of its own).
  void adopt(GSocketConnection* client);
  std::size_t open_count() const { return open_.size(); }
  // Connections closed but still waiting for their cancelled operations.
  std::size_t closing_count() const;

 private:
  friend class Connection;
  void forget(Connection* connection);
  bool make_room();

  Config config_;
  Connector& connector_;
  const ViewOrigins& origins_;
  std::string local_origin_;
  GMainContext* context_;
  std::unordered_map<Connection*, std::shared_ptr<Connection>> open_;
  std::shared_ptr<std::size_t> alive_ = std::make_shared<std::size_t>(0);
  std::vector<char> scratch_;  // one read buffer for every connection's head
};

}  // namespace platform::gtk::route
