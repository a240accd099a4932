#pragma once
// Routes every view's requests for the local page origin to the page server,
// in process; every other request goes to the network as it would without
// the shell. Implemented as a loopback HTTP endpoint that the engine's proxy
// settings send the http scheme to: requests for the local host are answered
// from the asset source, all others are forwarded. The local host name at
// any other port is refused, never forwarded: it is not the local origin.
//
// Any local user can connect to a loopback port: a connection whose peer
// socket belongs to another user is closed before a byte of it is read.
// Every connection is served on the route's own thread and main context
// with asynchronous I/O, so that no client can hold what another needs.
//
// Connections: local answers keep an HTTP/1.1 connection open for the next
// request (unless it asked to close or carried a body); a forwarded exchange
// is one per connection and ends with "Connection: close"; WebSocket
// upgrades and CONNECT tunnels are relayed byte for byte. The extension's
// page-id header is removed from every request before anything else.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/assets/asset_table.h"
#include "platform/assets/page_policy.h"
#include "platform/core/result.h"

typedef struct _WebKitNetworkProxySettings WebKitNetworkProxySettings;

namespace platform::gtk {

class PageRoute {
 public:
  struct Settings {
    std::string local_host;                       // e.g. "pages.localhost"; origin "http://<local_host>"
    const assets::AssetSource* assets = nullptr;  // outlives the route
    const assets::PolicySettings* policy = nullptr;
    // Time limits: for each request head (also the idle time of a
    // kept-alive connection), and for a forwarded exchange or tunnel during
    // which no byte moves either way.
    std::chrono::milliseconds head_timeout{10'000};
    std::chrono::milliseconds idle_timeout{300'000};
    // Open client connections at most (0: as the process's file limit
    // allows). A new connection beyond it takes the place of the one that
    // has waited longest for a request head.
    std::size_t max_connections = 0;
  };
  static Result<std::unique_ptr<PageRoute>> start(Settings settings);
  virtual ~PageRoute() = default;

  // Proxy settings for the views' network session (a new reference).
  virtual WebKitNetworkProxySettings* proxy_settings() const = 0;
  virtual std::uint16_t port() const = 0;
  // The origin that a view started at, for Access-Control-Allow-Origin:
  // views register it when they are created, keyed by their page id.
  virtual void set_view_start_origin(std::uint64_t page_id, std::string origin) = 0;
  virtual void forget_view(std::uint64_t page_id) = 0;
};

}  // namespace platform::gtk
