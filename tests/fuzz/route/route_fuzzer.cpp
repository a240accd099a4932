// The page route's handling of one client connection, over socket pairs:
// the input is what the client sends, and after the first "\n~upstream~\n"
// what every upstream server the route connects to answers. Both ends send
// everything and then end their side; the run ends when the route has
// closed the connection. Local requests are answered from the bridge tests'
// page table; upstream connections never touch the network.

#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_table.h"
#include "platform/gtk/route_connections.h"

namespace bridge_fixture {
platform::assets::EmbeddedAssets pages();
}

namespace {

using platform::gtk::route::Connector;

constexpr std::string_view upstream_separator = "\n~upstream~\n";

// The test's end of one socket pair: sends its bytes, ends its side, and
// reads until the route ends the other.
struct Peer {
  int fd = -1;
  std::string to_send;
  std::size_t sent = 0;
  bool ended = false;
  guint watch = 0;
};

gboolean on_peer_ready(gint fd, GIOCondition condition, gpointer data);

void watch_peer(Peer& peer) {
  const bool writing = peer.sent < peer.to_send.size();
  peer.watch = g_unix_fd_add(
      peer.fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | (writing ? G_IO_OUT : 0)),
      on_peer_ready, &peer);
}

void write_some(Peer& peer) {
  const ssize_t count =
      ::send(peer.fd, peer.to_send.data() + peer.sent, peer.to_send.size() - peer.sent, MSG_NOSIGNAL);
  if (count > 0) peer.sent += static_cast<std::size_t>(count);
  if (count < 0 && errno != EAGAIN) peer.sent = peer.to_send.size();
  if (peer.sent == peer.to_send.size()) ::shutdown(peer.fd, SHUT_WR);
}

gboolean on_peer_ready(gint fd, GIOCondition condition, gpointer data) {
  Peer& peer = *static_cast<Peer*>(data);
  const bool was_writing = peer.sent < peer.to_send.size();
  if ((condition & G_IO_OUT) != 0 && was_writing) write_some(peer);
  if ((condition & (G_IO_IN | G_IO_HUP | G_IO_ERR)) != 0) {
    char buffer[16384];
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count == 0 || (count < 0 && errno != EAGAIN)) {
      peer.ended = true;
      peer.watch = 0;
      return G_SOURCE_REMOVE;
    }
  }
  if (was_writing && peer.sent == peer.to_send.size()) {
    watch_peer(peer);  // the same, without waiting to write
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// A socket pair: the route's end as a connection, the other end a peer.
GSocketConnection* pair_with(Peer& peer, std::string bytes) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) abort();
  peer.fd = fds[1];
  peer.to_send = std::move(bytes);
  if (peer.to_send.empty()) ::shutdown(peer.fd, SHUT_WR);
  watch_peer(peer);
  GSocket* socket = g_socket_new_from_fd(fds[0], nullptr);
  GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
  g_object_unref(socket);
  return connection;
}

// Every upstream server answers the same bytes; "unreachable.test" is
// never reached.
class PairConnector final : public Connector {
 public:
  std::string answer;
  std::vector<std::unique_ptr<Peer>> peers;

  void connect(const std::string& host, std::uint16_t, GCancellable* cancellable, Done done) override {
    auto* call = new Call{this, host, G_CANCELLABLE(g_object_ref(cancellable)), std::move(done)};
    g_idle_add(complete, call);
  }

 private:
  struct Call {
    PairConnector* connector;
    std::string host;
    GCancellable* cancellable;
    Done done;
  };
  static gboolean complete(gpointer data) {
    const std::unique_ptr<Call> call(static_cast<Call*>(data));
    if (g_cancellable_is_cancelled(call->cancellable)) {
      call->done(nullptr, "cancelled");
    } else if (call->host == "unreachable.test") {
      call->done(nullptr, "no route to host");
    } else {
      call->connector->peers.push_back(std::make_unique<Peer>());
      call->done(pair_with(*call->connector->peers.back(), call->connector->answer), "");
    }
    g_object_unref(call->cancellable);
    return G_SOURCE_REMOVE;
  }
};

struct Route {
  std::unique_ptr<platform::assets::AssetSource> assets =
      platform::assets::make_embedded_asset_source(bridge_fixture::pages());
  platform::assets::PolicySettings policy;
  platform::gtk::route::ViewOrigins origins;
  PairConnector connector;
  std::unique_ptr<platform::gtk::route::Connections> connections;

  Route() {
    origins.set(7, "https://app.example.test");
    platform::gtk::route::Config config;
    config.local_host = "pages.localhost";
    config.assets = assets.get();
    config.policy = &policy;
    config.head_timeout = std::chrono::milliseconds(2000);
    config.idle_timeout = std::chrono::milliseconds(2000);
    config.max_connections = 4;
    connections = std::make_unique<platform::gtk::route::Connections>(config, connector, origins);
  }
};

Route& route() {
  static Route* route = [] {
    g_main_context_push_thread_default(g_main_context_default());
    return new Route;
  }();
  return *route;
}

bool finished(const Route& route, const Peer& client) {
  if (!client.ended || route.connections->open_count() != 0 || route.connections->closing_count() != 0)
    return false;
  for (const auto& peer : route.connector.peers)
    if (!peer->ended) return false;
  return true;
}

void close_peer(Peer& peer) {
  if (peer.watch != 0) g_source_remove(peer.watch);
  ::close(peer.fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Route& route = ::route();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find(upstream_separator);
  route.connector.answer =
      split == std::string_view::npos ? "" : std::string(input.substr(split + upstream_separator.size()));

  Peer client;
  GSocketConnection* connection = pair_with(client, std::string(input.substr(0, split)));
  route.connections->adopt(connection);
  g_object_unref(connection);
  while (!finished(route, client)) g_main_context_iteration(nullptr, TRUE);

  close_peer(client);
  for (const auto& peer : route.connector.peers) close_peer(*peer);
  route.connector.peers.clear();
  return 0;
}
