/*
 * Serves each accepted client connection on the owner's main context. The request head is read
 * through a pollable source into one scratch buffer that every connection shares. Requests for the
 * local host name are answered from the asset source. Other http and ws requests, and CONNECT
 * tunnels, are sent upstream through a Connector and relayed by two Pumps. Connections owns each
 * Connection through a map of shared pointers. Every asynchronous operation in flight holds one
 * more shared pointer through Pending, so a closed connection lives until its cancelled operations
 * report back. alive_ counts Connection objects not yet destroyed, and the Connections destructor
 * waits on it.
 */
#include "platform/gtk/route_connections.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/assets/page_server.h"
#include "platform/gtk/route_http.h"
#include "platform/gtk/webext/messages.h"

namespace platform::gtk::route {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Views' start origins

void ViewOrigins::set(std::uint64_t page_id, std::string origin) {
  // The lock is taken because set and forget may run on another thread than find; a second set for
  // the same id replaces the stored origin.
  const std::lock_guard lock(mutex_);
  origins_[page_id] = std::move(origin);
}

void ViewOrigins::forget(std::uint64_t page_id) {
  const std::lock_guard lock(mutex_);
  origins_.erase(page_id);
}

// Reads the header value as a decimal number, so "42" looks up id 42. An empty value, "42x", a
// sign, spaces or a number beyond 64 bits all give nullopt, as does an id never set or already
// forgotten.
std::optional<std::string> ViewOrigins::find(std::optional<std::string_view> page_id) const {
  if (!page_id) return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(page_id->data(), page_id->data() + page_id->size(), id);
  if (error != std::errc{} || end != page_id->data() + page_id->size()) return std::nullopt;
  const std::lock_guard lock(mutex_);
  const auto found = origins_.find(id);
  if (found == origins_.end()) return std::nullopt;
  return found->second;
}

// ---------------------------------------------------------------------------
// Upstream connections through the network

namespace {

class NetworkConnector final : public Connector {
 public:
  explicit NetworkConnector(std::chrono::seconds timeout) : timeout_(timeout) {}

  void connect(const std::string& host, std::uint16_t port, GCancellable* cancellable, Done done) override {
    const bool loopback = host == "localhost" || g_str_has_suffix(host.c_str(), ".localhost");
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, static_cast<guint>(timeout_.count()));
    g_autoptr(GSocketConnectable) address =
        g_network_address_new(loopback ? "127.0.0.1" : host.c_str(), port);
    // The callback moves to the heap and passes as user data; on_connected takes it back and frees
    // it.
    g_socket_client_connect_async(client, address, cancellable, on_connected, new Done(std::move(done)));
    g_object_unref(client);  // the operation keeps its own reference
  }

 private:
  static void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    // Taking ownership at once frees the callback on both the failure path and the success path.
    const std::unique_ptr<Done> done(static_cast<Done*>(data));
    g_autoptr(GError) error = nullptr;
    // On success the returned reference passes to `done`, whose receiver then owns it.
    GSocketConnection* connection = g_socket_client_connect_finish(G_SOCKET_CLIENT(source), result, &error);
    if (connection == nullptr) {
      (*done)(nullptr, error->message);
      return;
    }
    // The client's timeout was for connecting; relays have their own idle limit.
    g_socket_set_timeout(g_socket_connection_get_socket(connection), 0);
    (*done)(connection, "");
  }

  std::chrono::seconds timeout_;
};

bool is_route_itself(GSocketConnection* connection, std::uint16_t own_port) {
  g_autoptr(GSocketAddress) remote = g_socket_connection_get_remote_address(connection, nullptr);
  if (!G_IS_INET_SOCKET_ADDRESS(remote)) return false;
  auto* inet = G_INET_SOCKET_ADDRESS(remote);
  return g_inet_socket_address_get_port(inet) == own_port &&
         g_inet_address_get_is_loopback(g_inet_socket_address_get_address(inet));
}

void shutdown_writing(GSocketConnection* connection) {
  // Shuts down only the writing half, so the peer reads end of stream while this side can still
  // read; errors are ignored.
  g_socket_shutdown(g_socket_connection_get_socket(connection), FALSE, TRUE, nullptr);
}

// Each Pump has one buffer of this size, and a write finishes before the next read, so a relay
// holds at most two buffers plus their outgoing copies.
constexpr std::size_t relay_buffer_bytes = 16 * 1024;
// After a final answer the route reads and drops what the client still
// sends, so that closing does not reset the connection under the answer.
constexpr std::chrono::milliseconds drain_time{2000};
// Draining ends as soon as more than this many bytes have been dropped.
constexpr std::size_t drain_bytes = 1024 * 1024;

}  // namespace

std::unique_ptr<Connector> make_network_connector(std::chrono::seconds timeout) {
  return std::make_unique<NetworkConnector>(timeout);
}

// ---------------------------------------------------------------------------
// One client connection

// One direction of a relay: reads into its own buffer and writes all of it
// before reading again, so it never holds more than the buffer.
struct Pump {
  GInputStream* from = nullptr;
  GOutputStream* to = nullptr;
  // Receives each asynchronous read; it lives as long as the Pump and is never resized while a
  // read is in flight.
  std::vector<char> buffer;
  // The bytes being written to `to`; they stay unchanged until that write completes.
  std::string outgoing;
  bool response_heads = false;  // rewriting upstream heads until the final one
  // Upstream bytes that do not yet form a complete head; used only while response_heads is set.
  std::string head_pending;
  bool ended = false;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Takes a reference of its own on the client and counts itself in the owner's shared alive
  // counter.
  Connection(Connections& owner, GSocketConnection* client)
      : owner_(owner), alive_(owner.alive_), client_(G_SOCKET_CONNECTION(g_object_ref(client))) {
    ++*alive_;
  }
  // Runs only once the map entry and every Pending have let go. The sources are destroyed first
  // because their callbacks hold a raw `this`.
  ~Connection() {
    stop_watching();
    stop_deadline();
    g_object_unref(cancellable_);
    g_clear_object(&upstream_);
    g_object_unref(client_);
    --*alive_;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start() { await_head(); }

  // make_room evicts only connections in this state.
  bool waiting_for_head() const { return state_ == State::awaiting_head; }
  Clock::time_point waiting_since() const { return last_activity_; }

  // Idempotent. `keep` holds the connection because forget() erases the map's shared pointer,
  // which may be the last one. Cancelling makes every operation in flight complete with an error,
  // and its Pending then lets go.
  void close() {
    if (closed_) return;
    const std::shared_ptr<Connection> keep = shared_from_this();
    closed_ = true;
    stop_watching();
    stop_deadline();
    g_cancellable_cancel(cancellable_);
    g_socket_close(g_socket_connection_get_socket(client_), nullptr);
    if (upstream_ != nullptr) g_socket_close(g_socket_connection_get_socket(upstream_), nullptr);
    owner_.forget(this);
  }

 private:
  enum class State { awaiting_head, answering, connecting, relaying, draining };
  using Step = void (Connection::*)(Pump*, GObject*, GAsyncResult*);

  // An asynchronous operation in flight holds the connection alive.
  struct Pending {
    std::shared_ptr<Connection> self;
    Step step;
    Pump* pump;
  };
  // Takes back the Pending allocated by pending(), so its reference to the connection drops only
  // after the step returns.
  static void dispatch(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    Connection& self = *pending->self;
    (self.*pending->step)(pending->pump, source, result);
  }
  // Each call must be handed to exactly one asynchronous operation that completes through
  // dispatch; otherwise the Pending and its connection are never freed.
  Pending* pending(Step step, Pump* pump = nullptr) { return new Pending{shared_from_this(), step, pump}; }

  const Config& config() const { return owner_.config_; }
  GInputStream* client_in() const { return g_io_stream_get_input_stream(G_IO_STREAM(client_)); }
  GOutputStream* client_out() const { return g_io_stream_get_output_stream(G_IO_STREAM(client_)); }

  // ---- the request head

  void await_head() {
    // Resets the wait start that make_room compares. A kept-alive connection may already hold the
    // next pipelined head in pending_, and take_head then handles it without waiting.
    state_ = State::awaiting_head;
    last_activity_ = Clock::now();
    if (take_head()) return;
    // Armed once per head and not re-armed on each read, so the head time bounds the whole head
    // however slowly it arrives.
    arm_deadline(config().head_timeout);
    watch_client();
  }

  // Handles the head at the front of the bytes read, if it is complete.
  bool take_head() {
    // The length includes the blank line. For "GET / HTTP/1.1\r\nHost: a\r\n\r\nXYZ" it is 27, and
    // "XYZ" stays in pending_ as the start of the body.
    const std::optional<std::size_t> length = head_length(pending_);
    if (length && *length <= max_head_bytes) {
      const std::string head = pending_.substr(0, *length);
      pending_.erase(0, *length);
      // The source stops watching here; later client bytes are read by the relay or by draining.
      stop_watching();
      stop_deadline();
      handle_head(head);
      return true;
    }
    // With no complete head found, more than max_head_bytes buffered ends the request.
    if (pending_.size() > max_head_bytes) {
      stop_watching();
      answer_and_close(plain_response(400, "request head larger than 64 KiB"));
      return true;
    }
    return false;
  }

  // Idempotent. The callback gets a raw `this`, so the source must be destroyed before the
  // connection is; close() and the destructor do this.
  void watch_client() {
    if (read_source_ != nullptr) return;
    read_source_ = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(client_in()), nullptr);
    g_source_set_callback(read_source_, G_SOURCE_FUNC(on_client_readable), this, nullptr);
    // Attached to the owner's context, so the callback runs on the route's thread.
    g_source_attach(read_source_, owner_.context_);
  }
  void stop_watching() {
    if (read_source_ == nullptr) return;
    g_source_destroy(read_source_);
    g_source_unref(read_source_);
    read_source_ = nullptr;
  }

  static gboolean on_client_readable(GObject*, gpointer data) {
    // The reference keeps the connection alive while read_client runs, since that call may close
    // it and drop the map's entry.
    const std::shared_ptr<Connection> self = static_cast<Connection*>(data)->shared_from_this();
    self->read_client();
    return G_SOURCE_CONTINUE;  // stop_watching() has destroyed the source when it is done
  }

  void read_client() {
    // The buffer is shared by every connection. The bytes are copied into pending_ before this
    // returns, and every connection runs on one thread.
    std::vector<char>& scratch = owner_.scratch_;
    g_autoptr(GError) error = nullptr;
    const gssize count = g_pollable_input_stream_read_nonblocking(
        G_POLLABLE_INPUT_STREAM(client_in()), scratch.data(), scratch.size(), nullptr, &error);
    // The source fired but no bytes were ready, so the source keeps waiting.
    if (count < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) return;
    // While draining, bytes are counted and dropped. End of stream, a read error, or more than
    // drain_bytes in total closes the connection.
    if (state_ == State::draining) {
      drained_ += static_cast<std::size_t>(std::max<gssize>(count, 0));
      if (count <= 0 || drained_ > drain_bytes) close();
      return;
    }
    // A read error closes without any answer.
    if (count < 0) return close();
    // End of stream between requests closes quietly; end of stream inside a partial head gets a
    // 400.
    if (count == 0) {
      stop_watching();
      if (pending_.empty()) return close();
      return answer_and_close(plain_response(400, "incomplete request head"));
    }
    pending_.append(scratch.data(), static_cast<std::size_t>(count));
    (void)take_head();
  }

  // ---- deadlines: the head time while a head is awaited, else the idle time

  void arm_deadline(std::chrono::milliseconds after) {
    stop_deadline();
    // Durations shorter than 1 ms, including zero or negative ones, become 1 ms.
    deadline_ = g_timeout_source_new(static_cast<guint>(std::max<long long>(after.count(), 1)));
    // A raw `this`, under the same rule as the read source.
    g_source_set_callback(deadline_, on_deadline, this, nullptr);
    g_source_attach(deadline_, owner_.context_);
  }
  void stop_deadline() {
    if (deadline_ == nullptr) return;
    g_source_destroy(deadline_);
    g_source_unref(deadline_);
    deadline_ = nullptr;
  }

  static gboolean on_deadline(gpointer data) {
    const std::shared_ptr<Connection> self = static_cast<Connection*>(data)->shared_from_this();
    self->deadline_passed();
    return G_SOURCE_CONTINUE;  // arm_deadline() or stop_deadline() has replaced the source
  }

  // While awaiting a head, the deadline closes the connection or answers 408; while draining it
  // closes. In other states, activity updates last_activity_ without re-arming, so the timer is
  // re-armed for the time left. With a 300 s idle limit and 120 s idle, it fires again after 180
  // s.
  void deadline_passed() {
    stop_deadline();
    if (state_ == State::awaiting_head) {
      stop_watching();
      if (pending_.empty()) return close();  // an idle kept-alive connection ends without a word
      return answer_and_close(plain_response(408, "request head not received in time"));
    }
    if (state_ == State::draining) return close();
    const auto idle = Clock::now() - last_activity_;
    if (idle >= config().idle_timeout) return close();
    arm_deadline(std::chrono::duration_cast<std::chrono::milliseconds>(config().idle_timeout - idle));
  }

  // ---- one request

  void handle_head(const std::string& head) {
    // Any parse failure is answered with a 400 that carries the parser's message.
    Result<RequestHead> request = parse_request_head(head);
    if (!request) return answer_and_close(plain_response(400, request.error().message));
    // A CONNECT target is in authority form, so it is handled before parse_request_target.
    if (request.value().method == "CONNECT") return open_tunnel(request.value());
    Result<HttpTarget> target = parse_request_target(request.value());
    if (!target) return answer_and_close(plain_response(400, target.error().message));
    const Authority& authority = target.value().authority;
    // Both sides are lower case: parse_authority lowers the host, and the config keeps local_host
    // lower case.
    if (authority.host == config().local_host) {
      if (!authority.port || *authority.port == 80) return serve_local(request.value(), target.value());
      return refuse_local_port();
    }
    forward(request.value(), target.value());
  }

  // The local host name is one origin, at the default port; what another
  // local process serves at another port of it must never pass as local.
  void refuse_local_port() {
    answer_and_close(plain_response(403, "the local host name is served only at its default port"));
  }

  void serve_local(const RequestHead& request, const HttpTarget& target) {
    const std::string& local_origin = owner_.local_origin_;
    // A known page id header picks the start origin of the view that sent the request. A missing,
    // malformed or unknown id falls back to the local origin.
    const std::string start_origin =
        owner_.origins_.find(find_header(request.headers, messages::page_id_header)).value_or(local_origin);
    const assets::Response response = assets::serve(*config().assets, local_origin + target.path_and_query,
                                                    {local_origin, start_origin, config().policy});
    // The body of a local request is never read, so a connection that had one cannot safely read a
    // next head and closes instead.
    const bool keep_alive = !wants_close(request) && !has_body(request);
    std::string bytes = response_head(response.status, response.headers, response.body.size(), !keep_alive);
    // A HEAD answer keeps the Content-Length of the body it omits.
    if (request.method != "HEAD") bytes.append(response.body.begin(), response.body.end());
    if (keep_alive)
      answer(std::move(bytes), &Connection::after_kept_alive_answer);
    else
      answer_and_close(std::move(bytes));
  }

  void answer(std::string bytes, Step after) {
    state_ = State::answering;
    // The asynchronous write points into client_outgoing_, so the string must not change until the
    // write completes.
    client_outgoing_ = std::move(bytes);
    last_activity_ = Clock::now();
    // The idle deadline bounds a client that reads the answer too slowly.
    arm_deadline(config().idle_timeout);
    g_output_stream_write_all_async(client_out(), client_outgoing_.data(), client_outgoing_.size(),
                                    G_PRIORITY_DEFAULT, cancellable_, dispatch, pending(after));
  }

  void answer_and_close(std::string bytes) { answer(std::move(bytes), &Connection::after_final_answer); }

  bool finish_write(GObject* source, GAsyncResult* result) {
    // After close(), cancelled writes still report here; they do nothing, and close() runs only
    // once.
    if (closed_) return false;
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr)) {
      close();
      return false;
    }
    last_activity_ = Clock::now();
    return true;
  }

  void after_kept_alive_answer(Pump*, GObject* source, GAsyncResult* result) {
    if (!finish_write(source, result)) return;
    client_outgoing_.clear();
    // Frees the answer's buffer while the connection waits for another head.
    client_outgoing_.shrink_to_fit();
    await_head();
  }

  void after_final_answer(Pump*, GObject* source, GAsyncResult* result) {
    if (!finish_write(source, result)) return;
    // The client sees the end of the answer. The draining state then makes read_client drop its
    // bytes, and deadline_passed close the connection.
    shutdown_writing(client_);
    state_ = State::draining;
    arm_deadline(drain_time);
    watch_client();
  }

  // ---- forwarded requests and tunnels

  void forward(const RequestHead& request, const HttpTarget& target) {
    // Body bytes already read with the head follow the rewritten head. The rest of the body flows
    // through the relay.
    upstream_outgoing_ = upstream_request_head(request, target) + pending_;
    pending_.clear();
    // A target without a port goes to port 80, ws targets included.
    connect_upstream(target.authority, target.authority.port.value_or(80),
                     &Connection::send_request_upstream);
  }

  void open_tunnel(const RequestHead& request) {
    Result<Authority> authority = parse_authority(request.target);
    // CONNECT requires an explicit port, so "example.com" alone gets a 400.
    if (!authority || !authority.value().port)
      return answer_and_close(plain_response(400, "CONNECT needs host:port"));
    // The local host name is refused at every port here, 80 included.
    if (authority.value().host == config().local_host) return refuse_local_port();
    // Bytes the client sent right after the CONNECT head are sent upstream once the tunnel is
    // confirmed.
    upstream_outgoing_ = std::move(pending_);
    pending_.clear();
    connect_upstream(authority.value(), *authority.value().port, &Connection::confirm_tunnel);
  }

  void connect_upstream(const Authority& authority, std::uint16_t port, Step then) {
    state_ = State::connecting;
    last_activity_ = Clock::now();
    arm_deadline(config().idle_timeout);
    // The lambda's shared pointer keeps the connection alive until the connector reports. The
    // authority text is captured for the error message.
    owner_.connector_.connect(authority.host, port, cancellable_,
                              [self = shared_from_this(), then, text = authority.text](
                                  GSocketConnection* connection, const std::string& error) {
                                self->upstream_connected(connection, error, text, then);
                              });
  }

  void upstream_connected(GSocketConnection* connection, const std::string& error, const std::string& target,
                          Step then) {
    // A connection that closed while the connect ran drops the new reference.
    if (closed_) {
      g_clear_object(&connection);
      return;
    }
    if (connection == nullptr)
      return answer_and_close(plain_response(502, "cannot reach " + target + ": " + error));
    // upstream_ owns this reference from here; the destructor releases it.
    upstream_ = connection;
    if (is_route_itself(upstream_, config().own_port))
      return answer_and_close(plain_response(508, "the request would loop through the page route"));
    (this->*then)(nullptr, nullptr, nullptr);
  }

  void send_request_upstream(Pump*, GObject*, GAsyncResult*) {
    write_upstream(&Connection::start_forward_relay);
  }

  void confirm_tunnel(Pump*, GObject*, GAsyncResult*) {
    client_outgoing_ = "HTTP/1.1 200 Connection Established\r\n\r\n";
    g_output_stream_write_all_async(client_out(), client_outgoing_.data(), client_outgoing_.size(),
                                    G_PRIORITY_DEFAULT, cancellable_, dispatch,
                                    pending(&Connection::after_tunnel_confirmed));
  }

  void after_tunnel_confirmed(Pump*, GObject* source, GAsyncResult* result) {
    if (!finish_write(source, result)) return;
    // The client's early bytes go upstream even when there are none.
    write_upstream(&Connection::start_tunnel_relay);
  }

  // Sends what the client sent so far upstream, then `then`.
  void write_upstream(Step then) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(upstream_));
    g_output_stream_write_all_async(out, upstream_outgoing_.data(), upstream_outgoing_.size(),
                                    G_PRIORITY_DEFAULT, cancellable_, dispatch, pending(then));
  }

  void start_forward_relay(Pump*, GObject* source, GAsyncResult* result) {
    if (!finish_write(source, result)) return;
    start_relay(/*response_heads=*/true);
  }
  void start_tunnel_relay(Pump*, GObject* source, GAsyncResult* result) {
    if (!finish_write(source, result)) return;
    start_relay(/*response_heads=*/false);
  }

  // ---- relays: bytes both ways until the upstream side ends

  void start_relay(bool response_heads) {
    // The relay uses the Pumps' buffers, so these strings are freed.
    upstream_outgoing_.clear();
    upstream_outgoing_.shrink_to_fit();
    client_outgoing_.clear();
    client_outgoing_.shrink_to_fit();
    state_ = State::relaying;
    // up_ carries client bytes upstream and down_ carries upstream bytes to the client. Operations
    // hold their addresses, which stay valid as members of this object.
    up_ = Pump{client_in(),
               g_io_stream_get_output_stream(G_IO_STREAM(upstream_)),
               std::vector<char>(relay_buffer_bytes),
               {},
               false,
               {},
               false};
    down_ = Pump{g_io_stream_get_input_stream(G_IO_STREAM(upstream_)),
                 client_out(),
                 std::vector<char>(relay_buffer_bytes),
                 {},
                 response_heads,
                 {},
                 false};
    // Both directions run at once, each holding its own Pending.
    read_into(&up_);
    read_into(&down_);
  }

  void read_into(Pump* pump) {
    g_input_stream_read_async(pump->from, pump->buffer.data(), pump->buffer.size(), G_PRIORITY_DEFAULT,
                              cancellable_, dispatch, pending(&Connection::after_pump_read, pump));
  }

  void after_pump_read(Pump* pump, GObject* source, GAsyncResult* result) {
    // After end_relay_with or close(), a completed read is dropped without pumping further.
    if (closed_ || relay_over_) return;
    const gssize count = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    // A read error in either direction ends the whole connection.
    if (count < 0) return close();
    if (count == 0) return pump_ended(pump);
    last_activity_ = Clock::now();
    const std::string_view bytes(pump->buffer.data(), static_cast<std::size_t>(count));
    if (pump->response_heads) {
      // False means end_relay_with has taken over writing to the client.
      if (!rewrite_response_heads(*pump, bytes)) return;
    } else {
      pump->outgoing.assign(bytes);
    }
    // When the bytes held only part of a head, nothing is written and more is read.
    if (pump->outgoing.empty()) return read_into(pump);
    g_output_stream_write_all_async(pump->to, pump->outgoing.data(), pump->outgoing.size(),
                                    G_PRIORITY_DEFAULT, cancellable_, dispatch,
                                    pending(&Connection::after_pump_write, pump));
  }

  void after_pump_write(Pump* pump, GObject* source, GAsyncResult* result) {
    // Once the relay is over, a write that completes does not start another read.
    if (relay_over_ || !finish_write(source, result)) return;
    pump->outgoing.clear();
    read_into(pump);
  }

  // Moves the upstream's bytes into `outgoing`, each response head rewritten
  // for the client, until the final head has passed. False when the
  // exchange has ended with an answer of the route's own.
  bool rewrite_response_heads(Pump& pump, std::string_view bytes) {
    // One read may hold several heads, for example a "100 Continue" head and then a "200" head.
    // Interim heads pass as they are and keep the loop going; the first final head ends it. A 101
    // counts as final, so the bytes after it pass unchanged.
    pump.head_pending.append(bytes);
    pump.outgoing.clear();
    while (pump.response_heads) {
      const std::optional<std::size_t> length = head_length(pump.head_pending);
      if (!length) {
        // An incomplete head within the limit waits for more bytes, with nothing to write yet.
        if (pump.head_pending.size() <= max_head_bytes) return true;
        end_relay_with(plain_response(502, "the server's response head is larger than 64 KiB"));
        return false;
      }
      const std::string head = pump.head_pending.substr(0, *length);
      pump.head_pending.erase(0, *length);
      pump.outgoing += client_response_head(head);
      pump.response_heads = is_interim_response(head);
    }
    // Bytes after the final head are the start of the body.
    pump.outgoing += pump.head_pending;
    pump.head_pending.clear();
    pump.head_pending.shrink_to_fit();
    return true;
  }

  void pump_ended(Pump* pump) {
    pump->ended = true;
    // At client end of stream, only the upstream's writing half is shut, and the response keeps
    // coming down.
    if (pump == &up_) {
      shutdown_writing(upstream_);  // the client has said all it will
      return;
    }
    if (pump->response_heads)
      return end_relay_with(plain_response(502, "the server sent no complete response head"));
    // down_ reads again only after its write has finished, so everything upstream sent has reached
    // the client before this close.
    close();
  }

  // The upstream side is done with; the client gets `bytes` once whatever
  // is being written to it has gone out.
  void end_relay_with(std::string bytes) {
    relay_over_ = true;
    // Closing the upstream makes up_'s reads and writes fail. relay_over_ makes their callbacks
    // return without closing the client.
    g_socket_close(g_socket_connection_get_socket(upstream_), nullptr);
    // Anything the rewrite had already produced, such as interim heads, goes out before the
    // route's own answer.
    down_.outgoing += bytes;
    state_ = State::answering;
    g_output_stream_write_all_async(client_out(), down_.outgoing.data(), down_.outgoing.size(),
                                    G_PRIORITY_DEFAULT, cancellable_, dispatch,
                                    pending(&Connection::after_final_answer));
  }

  Connections& owner_;
  // Shared with the owner so the count can be decremented in the destructor.
  std::shared_ptr<std::size_t> alive_;
  GSocketConnection* client_;
  GSocketConnection* upstream_ = nullptr;
  // Passed to every asynchronous operation and cancelled by close().
  GCancellable* cancellable_ = g_cancellable_new();
  State state_ = State::awaiting_head;
  bool closed_ = false;
  bool relay_over_ = false;  // the upstream side is closed; the client gets a last answer
  Clock::time_point last_activity_ = Clock::now();
  GSource* read_source_ = nullptr;
  GSource* deadline_ = nullptr;
  std::string pending_;  // client bytes read past the last head
  std::string client_outgoing_;
  std::string upstream_outgoing_;
  // Bytes dropped while draining, compared with drain_bytes.
  std::size_t drained_ = 0;
  Pump up_;
  Pump down_;
};

// ---------------------------------------------------------------------------
// Every connection

Connections::Connections(Config config, Connector& connector, const ViewOrigins& origins)
    : config_(std::move(config)),
      connector_(connector),
      origins_(origins),
      local_origin_("http://" + config_.local_host),
      context_(g_main_context_ref_thread_default()),
      scratch_(16 * 1024) {}

Connections::~Connections() {
  // The shared pointers are copied first because close() erases entries from open_ through
  // forget().
  std::vector<std::shared_ptr<Connection>> open;
  for (auto& [key, connection] : open_) open.push_back(connection);
  for (auto& connection : open) connection->close();
  open.clear();
  // Cancelled operations report back through the context; until they have,
  // their connections are alive.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (*alive_ > 0 && Clock::now() < deadline) g_main_context_iteration(context_, FALSE);
  g_main_context_unref(context_);
}

// alive_ also counts the open connections, so they are subtracted.
std::size_t Connections::closing_count() const { return *alive_ - open_.size(); }

void Connections::adopt(GSocketConnection* client) {
  // At the limit, the connection that has waited longest for a head makes room; if no connection
  // is waiting for a head, the new client is closed without a word.
  if (open_.size() >= config_.max_connections && !make_room()) {
    g_socket_close(g_socket_connection_get_socket(client), nullptr);
    return;
  }
  auto connection = std::make_shared<Connection>(*this, client);
  // Keyed by the raw pointer, so forget(this) can find the entry.
  open_.emplace(connection.get(), connection);
  connection->start();
}

// Closes the connection that has waited longest for a request head.
bool Connections::make_room() {
  // In the awaiting state, waiting_since is the time the wait began, since reads do not update it.
  // A connection idle since 10:00 goes before one idle since 10:05.
  Connection* oldest = nullptr;
  for (const auto& [key, connection] : open_) {
    if (connection->waiting_for_head() &&
        (oldest == nullptr || connection->waiting_since() < oldest->waiting_since()))
      oldest = key;
  }
  if (oldest == nullptr) return false;
  oldest->close();
  return true;
}

// Erasing may drop the last map reference; close() holds its own until it returns.
void Connections::forget(Connection* connection) { open_.erase(connection); }

}  // namespace platform::gtk::route
