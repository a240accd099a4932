#pragma once
// Routes every view's requests for the local page origin to the page server,
// in process, on worker threads; every other request goes to the network as
// it would without the shell. Implemented as a loopback HTTP endpoint that
// the engine's proxy settings send the http scheme to: requests for the
// local host are answered from the asset source, all others are forwarded.
//
// Connections: local answers keep an HTTP/1.1 connection open for the next
// request (unless it asked to close or carried a body); a forwarded exchange
// is one per connection and ends with "Connection: close"; WebSocket
// upgrades and CONNECT tunnels are relayed byte for byte. The extension's
// page-id header is removed from every request before anything else.

#include <chrono>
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
    // Time limits that keep a stalled peer from holding a worker: for each
    // request head (also the idle time of a kept-alive connection), and for
    // a forwarded exchange or tunnel during which no byte moves either way.
    std::chrono::milliseconds head_timeout{30'000};
    std::chrono::milliseconds idle_timeout{300'000};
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
