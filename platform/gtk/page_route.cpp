/*
 * Runs the page route as a GIO socket service on an ephemeral IPv4 loopback port, with its own
 * thread and main loop. start validates the settings and builds a route::Config. listen launches
 * the thread and waits until run reports whether binding succeeded. on_incoming refuses peers
 * owned by other users and hands the rest to route::Connections. The destructor quits that loop
 * from within its own context, joins the thread and only then releases the loop and context.
 */
#include "platform/gtk/page_route.h"

#include <gio/gio.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

#include "platform/gtk/loopback_peer.h"
#include "platform/gtk/route_connections.h"

namespace platform::gtk {

namespace {

// Room for the kernel's queue of connections not yet accepted, so that a
// burst of connections does not make the engine's own wait for a retry.
constexpr int listen_backlog = 1024;

// Each client connection may have an upstream one too; the rest of the
// process keeps a reserve of descriptors.
std::size_t connections_the_file_limit_allows() {
  rlimit limit{};
  // An unknown or unlimited limit falls back to a fixed 4096.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  constexpr rlim_t reserve = 256;
  // Example: a soft limit of 1024 exceeds 512, so 768 are usable and 384 connections are allowed.
  // A limit of 400 gives 200 usable and 100 connections. A limit of 20 gives 5, raised to the
  // floor of 16.
  const rlim_t usable = limit.rlim_cur > 2 * reserve ? limit.rlim_cur - reserve : limit.rlim_cur / 2;
  return std::clamp<std::size_t>(static_cast<std::size_t>(usable / 2), 16, 65536);
}

// Whether the peer of an accepted loopback connection runs as this
// program's user.
bool is_own_user(GSocketConnection* connection) {
  const int fd = g_socket_get_fd(g_socket_connection_get_socket(connection));
  sockaddr_in local{};
  sockaddr_in peer{};
  socklen_t local_length = sizeof local;
  socklen_t peer_length = sizeof peer;
  // A failed query or a non-IPv4 peer counts as another user, so the connection is refused.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0 || peer.sin_family != AF_INET)
    return false;
  const std::optional<uid_t> owner = loopback_peer_owner(local, peer);
  return owner && *owner == ::geteuid();
}

// The route: a socket service on a thread and main context of its own, so
// that a busy main thread never stalls a page.
class GioPageRoute final : public PageRoute {
 public:
  explicit GioPageRoute(route::Config config) : config_(std::move(config)) {}

  ~GioPageRoute() override {
    if (loop_ != nullptr) {
      // The quit is posted to the route's context so that it runs on the route's thread, where the
      // loop runs.
      g_main_context_invoke(
          context_,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    if (thread_.joinable()) thread_.join();
    // The loop and context are released only after the thread has ended, since the thread uses
    // both until then.
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_main_context_unref(context_);
  }
  GioPageRoute(const GioPageRoute&) = delete;
  GioPageRoute& operator=(const GioPageRoute&) = delete;

  Status listen() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<Status> listening;
    std::future<Status> result = listening.get_future();
    // The thread sets the promise before entering the loop, on success and on failure alike, so
    // result.get() does not wait for the loop. listening is not touched after that.
    thread_ = std::thread([this, &listening] { run(listening); });
    return result.get();
  }

  WebKitNetworkProxySettings* proxy_settings() const override {
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, nullptr);
    // port_ was set by bind_loopback before listen returned. Only the http scheme is sent through
    // the route.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(port_);
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", proxy.c_str());
    return settings;
  }

  std::uint16_t port() const override { return port_; }

  void set_view_start_origin(std::uint64_t page_id, std::string origin) override {
    origins_.set(page_id, std::move(origin));
  }
  void forget_view(std::uint64_t page_id) override { origins_.forget(page_id); }

 private:
  void run(std::promise<Status>& listening) {
    // Made thread-default so that asynchronous GIO work started on this thread dispatches through
    // context_.
    g_main_context_push_thread_default(context_);
    GSocketService* service = g_socket_service_new();
    g_socket_listener_set_backlog(G_SOCKET_LISTENER(service), listen_backlog);
    Status status = bind_loopback(service);
    if (status) {
      const std::unique_ptr<route::Connector> connector = route::make_network_connector(
          std::chrono::seconds(std::clamp<long long>(config_.idle_timeout.count() / 1000, 1, 30)));
      config_.own_port = port_;
      route::Connections connections(config_, *connector, origins_);
      // connections lives in this frame until the loop stops. on_incoming reaches it through
      // connections_, which is cleared before it is destroyed.
      connections_ = &connections;
      g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), this);
      g_socket_service_start(service);
      // Set only after the service has started, so connections are being accepted by the time
      // start returns.
      listening.set_value(std::move(status));
      g_main_loop_run(loop_);
      // The listener is stopped and closed before connections goes out of scope, so no new
      // connection reaches it.
      g_socket_service_stop(service);
      g_socket_listener_close(G_SOCKET_LISTENER(service));
      connections_ = nullptr;
    } else {
      listening.set_value(std::move(status));
    }
    g_object_unref(service);
    g_main_context_pop_thread_default(context_);
  }

  Status bind_loopback(GSocketService* service) {
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the kernel choose; the chosen port is read back from bound.
    g_autoptr(GSocketAddress) wanted = g_inet_socket_address_new(loopback, 0);
    g_autoptr(GSocketAddress) bound = nullptr;
    g_autoptr(GError) error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), wanted, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error)) {
      return make_error(std::string("the page route cannot listen on loopback: ") + error->message);
    }
    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    return {};
  }

  // Another user's connection is closed before anything is read from it.
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* route = static_cast<GioPageRoute*>(data);
    // Returning TRUE marks the connection as handled, including a refused one.
    if (!is_own_user(connection)) {
      g_socket_close(g_socket_connection_get_socket(connection), nullptr);
      return TRUE;
    }
    route->connections_->adopt(connection);
    return TRUE;
  }

  route::Config config_;
  route::ViewOrigins origins_;
  std::uint16_t port_ = 0;
  route::Connections* connections_ = nullptr;  // on the route's thread only
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<PageRoute>> PageRoute::start(Settings settings) {
  if (settings.assets == nullptr) return make_error("the page route needs an asset source");
  if (settings.local_host.empty()) return make_error("the page route needs the local host name");
  route::Config config;
  // A lower-cased ASCII copy; g_autofree frees it after config.local_host has copied it.
  g_autofree gchar* local_host = g_ascii_strdown(settings.local_host.c_str(), -1);
  config.local_host = local_host;
  config.assets = settings.assets;
  config.policy = settings.policy;
  config.head_timeout = settings.head_timeout;
  config.idle_timeout = settings.idle_timeout;
  config.max_connections =
      settings.max_connections != 0 ? settings.max_connections : connections_the_file_limit_allows();
  auto route = std::make_unique<GioPageRoute>(std::move(config));
  // On failure the route is destroyed here, which joins its thread.
  if (Status listening = route->listen(); !listening) return listening.error();
  return std::unique_ptr<PageRoute>(std::move(route));
}

}  // namespace platform::gtk
