#include "platform/gtk/page_route.h"

#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/assets/page_server.h"
#include "platform/gtk/webext/messages.h"

namespace platform::gtk {

namespace {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::size_t max_head_bytes = 64 * 1024;
constexpr int max_worker_threads = 64;

// ---------------------------------------------------------------------------
// Text helpers

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = g_ascii_tolower(c);
  return result;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_token_char(char c) {
  return g_ascii_isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// The comma-separated tokens of a header such as Connection, in lower case.
std::vector<std::string> list_tokens(std::string_view value) {
  std::vector<std::string> tokens;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view item = trim(value.substr(0, comma));
    if (!item.empty()) tokens.push_back(lower(item));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return tokens;
}

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> connection_tokens(const Headers& headers) {
  std::vector<std::string> tokens;
  for (const auto& [key, value] : headers) {
    if (!equals_ignoring_case(key, "connection") && !equals_ignoring_case(key, "proxy-connection")) continue;
    for (std::string& token : list_tokens(value)) tokens.push_back(std::move(token));
  }
  return tokens;
}

bool contains(const std::vector<std::string>& tokens, std::string_view token) {
  return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

bool is_hex(char c) { return g_ascii_isxdigit(c) != 0; }

bool has_valid_percent_encoding(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isdigit(c); }))
    return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// ---------------------------------------------------------------------------
// Request heads

struct RequestHead {
  std::string method;
  std::string target;
  std::string version;
  Headers headers;
};

struct Authority {
  std::string host;  // lower case; IPv6 without brackets
  std::optional<std::uint16_t> port;
  std::string text;  // as it appeared
};

struct HttpTarget {
  Authority authority;
  std::string path_and_query;  // origin form, never empty
};

bool is_line_text(std::string_view line) {
  return std::none_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
  });
}

Result<Headers> parse_header_lines(std::string_view lines) {
  Headers headers;
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
    if (line.empty()) continue;
    if (!is_line_text(line)) return make_error("control character in a header line");
    if (line.front() == ' ' || line.front() == '\t') return make_error("folded header line");
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
      return make_error("malformed header line");
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return headers;
}

Result<RequestHead> parse_request_head(std::string_view head) {
  if (head.find('\0') != std::string_view::npos) return make_error("NUL in the request head");
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  if (!is_line_text(line)) return make_error("control character in the request line");
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return make_error("malformed request line");
  }
  RequestHead request;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  request.version = std::string(line.substr(second + 1));
  if (!is_token(request.method) || request.target.empty()) return make_error("malformed request line");
  if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
    return make_error("unsupported HTTP version");
  Result<Headers> headers = parse_header_lines(head.substr(line_end + 2));
  if (!headers) return headers.error();
  request.headers = std::move(headers).value();
  return request;
}

Result<Authority> parse_authority(std::string_view text) {
  Authority authority;
  authority.text = std::string(text);
  std::string_view host = text;
  std::string_view port;
  if (text.find('@') != std::string_view::npos) return make_error("credentials in the request target");
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return make_error("malformed IPv6 host");
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return make_error("malformed authority");
    if (!rest.empty()) port = rest.substr(1);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const bool host_ok = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return g_ascii_isalnum(c) || std::string_view("-._~%!$&'()*+,;=:").find(c) != std::string_view::npos;
  });
  if (!host_ok) return make_error("malformed host");
  if (!port.empty()) {
    authority.port = parse_port(port);
    if (!authority.port) return make_error("malformed port");
  }
  authority.host = lower(host);
  return authority;
}

bool remove_scheme(std::string_view& target, std::string_view scheme) {
  if (target.size() < scheme.size() || !equals_ignoring_case(target.substr(0, scheme.size()), scheme))
    return false;
  target.remove_prefix(scheme.size());
  return true;
}

// The engine sends WebSocket handshakes through the proxy as "ws://" targets.
Result<HttpTarget> parse_absolute_target(std::string_view target) {
  if (!remove_scheme(target, "http://") && !remove_scheme(target, "ws://")) {
    return make_error("only http and ws request targets are routed");
  }
  const std::size_t authority_end = std::min(target.find_first_of("/?#"), target.size());
  Result<Authority> authority = parse_authority(target.substr(0, authority_end));
  if (!authority) return authority.error();
  std::string_view rest = target.substr(authority_end);
  rest = rest.substr(0, rest.find('#'));
  std::string path(rest);
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  return HttpTarget{std::move(authority).value(), std::move(path)};
}

Result<HttpTarget> parse_request_target(const RequestHead& request) {
  if (!request.target.empty() && request.target.front() == '/') {
    const std::optional<std::string_view> host = find_header(request.headers, "host");
    if (!host) return make_error("origin-form request without a Host header");
    Result<Authority> authority = parse_authority(*host);
    if (!authority) return authority.error();
    return HttpTarget{std::move(authority).value(), request.target.substr(0, request.target.find('#'))};
  }
  return parse_absolute_target(request.target);
}

bool has_body(const RequestHead& request) {
  if (find_header(request.headers, "transfer-encoding")) return true;
  const std::optional<std::string_view> length = find_header(request.headers, "content-length");
  return length && *length != "0";
}

// ---------------------------------------------------------------------------
// Sockets with deadlines (the descriptors GIO gives are non-blocking)

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  int fd() const { return fd_; }

  // Bytes read (> 0), 0 at the end of the stream, -1 on error or timeout.
  long read_some(char* buffer, std::size_t size, Clock::time_point deadline) const {
    while (true) {
      const long count = static_cast<long>(::recv(fd_, buffer, size, 0));
      if (count >= 0) return count;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      if (!wait_for(POLLIN, deadline)) return -1;
    }
  }

  bool write_all(std::string_view data, Clock::time_point deadline) const {
    while (!data.empty()) {
      const long count = static_cast<long>(::send(fd_, data.data(), data.size(), MSG_NOSIGNAL));
      if (count > 0) {
        data.remove_prefix(static_cast<std::size_t>(count));
        continue;
      }
      if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (!wait_for(POLLOUT, deadline)) return false;
    }
    return true;
  }

  void shutdown_writing() const { ::shutdown(fd_, SHUT_WR); }

 private:
  bool wait_for(short events, Clock::time_point deadline) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd_, events, 0};
    return ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1 << 30))) > 0;
  }

  int fd_;
};

enum class HeadRead { complete, closed, too_large, timed_out };

// Moves one head (through its blank line) from `pending`, reading more as
// needed; bytes after the head stay in `pending`.
HeadRead read_head(const Socket& socket, std::string& pending, std::string& head,
                   Clock::time_point deadline) {
  std::array<char, 16 * 1024> buffer{};
  while (true) {
    const std::size_t end = pending.find("\r\n\r\n");
    if (end != std::string::npos && end + 4 <= max_head_bytes) {
      head = pending.substr(0, end + 4);
      pending.erase(0, end + 4);
      return HeadRead::complete;
    }
    if (pending.size() > max_head_bytes) return HeadRead::too_large;
    const long count = socket.read_some(buffer.data(), buffer.size(), deadline);
    if (count == 0) return HeadRead::closed;
    if (count < 0) return HeadRead::timed_out;
    pending.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 508:
      return "Loop Detected";
    default:
      return "Unknown";
  }
}

std::string response_head(int status, const Headers& headers, std::size_t content_length, bool close) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(content_length) + "\r\n";
  if (close) head += "Connection: close\r\n";
  return head + "\r\n";
}

void send_plain_response(const Socket& socket, int status, std::string_view text,
                         Clock::time_point deadline) {
  const std::string body = std::string(text) + "\n";
  const std::string head =
      response_head(status, {{"Content-Type", "text/plain; charset=utf-8"}}, body.size(), /*close=*/true);
  if (socket.write_all(head, deadline)) (void)socket.write_all(body, deadline);
}

// ---------------------------------------------------------------------------
// The route's shared state, alive as long as any worker uses it

struct RouteState {
  std::string local_host;
  std::string local_origin;
  const assets::AssetSource* assets = nullptr;
  const assets::PolicySettings* policy = nullptr;
  std::chrono::milliseconds head_timeout{};
  std::chrono::milliseconds idle_timeout{};
  std::uint16_t port = 0;

  GCancellable* cancellable = g_cancellable_new();

  std::mutex origins_mutex;
  std::unordered_map<std::uint64_t, std::string> start_origins;

  std::mutex workers_mutex;
  std::condition_variable workers_done;
  int active_workers = 0;
  bool stopping = false;
  std::multiset<int> open_fds;

  RouteState() = default;
  RouteState(const RouteState&) = delete;
  RouteState& operator=(const RouteState&) = delete;
  ~RouteState() { g_object_unref(cancellable); }

  std::string start_origin_for(std::optional<std::string_view> page_id) {
    std::uint64_t id = 0;
    if (page_id) {
      const auto [end, error] = std::from_chars(page_id->data(), page_id->data() + page_id->size(), id);
      if (error == std::errc{} && end == page_id->data() + page_id->size()) {
        const std::lock_guard lock(origins_mutex);
        if (const auto found = start_origins.find(id); found != start_origins.end()) return found->second;
      }
    }
    return local_origin;
  }

  bool enter_worker() {
    const std::lock_guard lock(workers_mutex);
    if (stopping) return false;
    ++active_workers;
    return true;
  }
  void leave_worker() {
    const std::lock_guard lock(workers_mutex);
    --active_workers;
    workers_done.notify_all();
  }
  void track(int fd) {
    const std::lock_guard lock(workers_mutex);
    open_fds.insert(fd);
    if (stopping) ::shutdown(fd, SHUT_RDWR);
  }
  void untrack(int fd) {
    const std::lock_guard lock(workers_mutex);
    if (const auto found = open_fds.find(fd); found != open_fds.end()) open_fds.erase(found);
  }
  // Wakes every worker and waits until none touches the route any more.
  void stop() {
    g_cancellable_cancel(cancellable);
    std::unique_lock lock(workers_mutex);
    stopping = true;
    for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    workers_done.wait(lock, [this] { return active_workers == 0; });
  }
};

class TrackedFd {
 public:
  TrackedFd(RouteState& state, int fd) : state_(state), fd_(fd) { state_.track(fd_); }
  ~TrackedFd() { state_.untrack(fd_); }
  TrackedFd(const TrackedFd&) = delete;
  TrackedFd& operator=(const TrackedFd&) = delete;

 private:
  RouteState& state_;
  int fd_;
};

// ---------------------------------------------------------------------------
// Local requests: answered from the asset source

bool serve_local(RouteState& state, const Socket& client, const RequestHead& request,
                 const HttpTarget& target) {
  const Clock::time_point deadline = Clock::now() + state.idle_timeout;
  const std::string_view path =
      std::string_view(target.path_and_query).substr(0, target.path_and_query.find('?'));
  if (!has_valid_percent_encoding(path)) {
    send_plain_response(client, 400, "invalid percent-encoding in the request path", deadline);
    return false;
  }
  const std::string start_origin =
      state.start_origin_for(find_header(request.headers, messages::page_id_header));
  const std::string url = state.local_origin + target.path_and_query;
  const assets::Response response =
      assets::serve(*state.assets, url, {state.local_origin, start_origin, state.policy});

  const std::vector<std::string> tokens = connection_tokens(request.headers);
  const bool keep_alive = request.version == "HTTP/1.1" && !contains(tokens, "close") && !has_body(request);
  const std::string head =
      response_head(response.status, response.headers, response.body.size(), !keep_alive);
  if (!client.write_all(head, deadline)) return false;
  if (request.method != "HEAD") {
    const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
    if (!client.write_all(body, deadline)) return false;
  }
  return keep_alive;
}

// ---------------------------------------------------------------------------
// Everything else: forwarded to the network

const std::array<std::string_view, 9> hop_by_hop_headers = {
    "connection", "keep-alive", "proxy-connection", "proxy-authorization",   "proxy-authenticate",
    "te",         "trailer",    "upgrade",          messages::page_id_header};

bool is_hop_by_hop(std::string_view name, const std::vector<std::string>& connection_named) {
  const std::string lowered = lower(name);
  if (contains(connection_named, lowered)) return true;
  return std::any_of(hop_by_hop_headers.begin(), hop_by_hop_headers.end(),
                     [&](std::string_view hop) { return lowered == lower(hop); });
}

bool is_upgrade_request(const RequestHead& request) {
  return find_header(request.headers, "upgrade") && contains(connection_tokens(request.headers), "upgrade");
}

std::string upstream_request_head(const RequestHead& request, const HttpTarget& target) {
  const std::vector<std::string> named = connection_tokens(request.headers);
  const bool upgrade = is_upgrade_request(request);
  std::string head = request.method + " " + target.path_and_query + " " + request.version + "\r\n";
  if (!find_header(request.headers, "host")) head += "Host: " + target.authority.text + "\r\n";
  for (const auto& [name, value] : request.headers) {
    const bool keep_upgrade = upgrade && equals_ignoring_case(name, "upgrade");
    if (!keep_upgrade && is_hop_by_hop(name, named)) continue;
    head += name + ": " + value + "\r\n";
  }
  head += upgrade ? "Connection: Upgrade\r\n" : "Connection: close\r\n";
  return head + "\r\n";
}

// The response head as the client gets it: hop-by-hop headers dropped and
// the connection closing after it, except for interim and upgrade answers.
std::string client_response_head(std::string_view head) {
  const std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  const std::size_t space = status_line.find(' ');
  const std::string_view code = space == std::string_view::npos ? "" : status_line.substr(space + 1, 3);
  if (!code.empty() && code.front() == '1') return std::string(head);
  Result<Headers> headers = parse_header_lines(head.substr(line_end + 2));
  if (!headers) return std::string(head);
  const std::vector<std::string> named = connection_tokens(headers.value());
  std::string rewritten = std::string(status_line) + "\r\n";
  for (const auto& [name, value] : headers.value()) {
    if (!is_hop_by_hop(name, named)) rewritten += name + ": " + value + "\r\n";
  }
  return rewritten + "Connection: close\r\n\r\n";
}

bool is_interim_response(std::string_view head) {
  return head.size() > 12 && head.substr(9, 1) == "1" && head.substr(9, 3) != "101";
}

class Upstream {
 public:
  Upstream() = default;
  ~Upstream() { g_clear_object(&connection_); }
  Upstream(const Upstream&) = delete;
  Upstream& operator=(const Upstream&) = delete;

  // Connects to host:port as the engine would: names under "localhost"
  // are loopback. Refuses to connect back to the route itself.
  Status connect(RouteState& state, const Authority& authority, std::uint16_t default_port) {
    std::string host = authority.host;
    if (host == "localhost" || g_str_has_suffix(host.c_str(), ".localhost")) host = "127.0.0.1";
    const std::uint16_t port = authority.port.value_or(default_port);
    g_autoptr(GSocketClient) client = g_socket_client_new();
    // Resolving and connecting get at most half a minute.
    const long long connect_seconds = std::clamp<long long>(state.idle_timeout.count() / 1000, 1, 30);
    g_socket_client_set_timeout(client, static_cast<guint>(connect_seconds));
    g_autoptr(GError) error = nullptr;
    g_autoptr(GSocketConnectable) address = g_network_address_new(host.c_str(), port);
    connection_ = g_socket_client_connect(client, address, state.cancellable, &error);
    if (connection_ == nullptr)
      return make_error(std::string("cannot reach ") + authority.text + ": " + error->message);
    if (is_route_itself(state)) return make_error("the request would loop through the page route");
    return {};
  }

  int fd() const { return g_socket_get_fd(g_socket_connection_get_socket(connection_)); }

 private:
  bool is_route_itself(const RouteState& state) const {
    g_autoptr(GSocketAddress) remote = g_socket_connection_get_remote_address(connection_, nullptr);
    if (!G_IS_INET_SOCKET_ADDRESS(remote)) return false;
    auto* inet = G_INET_SOCKET_ADDRESS(remote);
    return g_inet_socket_address_get_port(inet) == state.port &&
           g_inet_address_get_is_loopback(g_inet_socket_address_get_address(inet));
  }

  GSocketConnection* connection_ = nullptr;
};

// Carries bytes both ways until the upstream side ends or nothing moves for
// the idle time. With `response_heads`, the upstream's response heads are
// rewritten on their way to the client until the final one has passed.
void relay(RouteState& state, const Socket& client, const Socket& upstream, bool response_heads) {
  std::array<char, 64 * 1024> buffer{};
  std::string head_pending;
  bool client_open = true;
  while (true) {
    std::array<pollfd, 2> entries{pollfd{client.fd(), POLLIN, 0}, pollfd{upstream.fd(), POLLIN, 0}};
    if (!client_open) entries[0].fd = -1;
    const int ready = ::poll(entries.data(), entries.size(), static_cast<int>(state.idle_timeout.count()));
    if (ready <= 0) return;
    const Clock::time_point deadline = Clock::now() + state.idle_timeout;
    if (entries[0].revents != 0) {
      const long count = client.read_some(buffer.data(), buffer.size(), deadline);
      if (count <= 0) {
        client_open = false;
        upstream.shutdown_writing();
      } else if (!upstream.write_all({buffer.data(), static_cast<std::size_t>(count)}, deadline)) {
        return;
      }
    }
    if (entries[1].revents == 0) continue;
    const long count = upstream.read_some(buffer.data(), buffer.size(), deadline);
    if (count <= 0) {
      if (response_heads)
        send_plain_response(client, 502, "the server sent no complete response head", deadline);
      return;
    }
    if (!response_heads) {
      if (!client.write_all({buffer.data(), static_cast<std::size_t>(count)}, deadline)) return;
      continue;
    }
    head_pending.append(buffer.data(), static_cast<std::size_t>(count));
    while (response_heads) {
      const std::size_t end = head_pending.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (head_pending.size() > max_head_bytes) {
          send_plain_response(client, 502, "the server's response head is larger than 64 KiB", deadline);
          return;
        }
        break;
      }
      const std::string head = head_pending.substr(0, end + 4);
      head_pending.erase(0, end + 4);
      if (!client.write_all(client_response_head(head), deadline)) return;
      response_heads = is_interim_response(head);
    }
    if (!response_heads && !head_pending.empty()) {
      if (!client.write_all(head_pending, deadline)) return;
      head_pending.clear();
    }
  }
}

void forward(RouteState& state, const Socket& client, const RequestHead& request, const HttpTarget& target,
             std::string& pending) {
  const Clock::time_point deadline = Clock::now() + state.idle_timeout;
  Upstream upstream;
  if (Status connected = upstream.connect(state, target.authority, 80); !connected) {
    send_plain_response(client, connected.error().message.find("loop") != std::string::npos ? 508 : 502,
                        connected.error().message, deadline);
    return;
  }
  const TrackedFd tracked(state, upstream.fd());
  const Socket upstream_socket(upstream.fd());
  if (!upstream_socket.write_all(upstream_request_head(request, target) + pending, deadline)) return;
  pending.clear();
  relay(state, client, upstream_socket, /*response_heads=*/true);
}

void tunnel(RouteState& state, const Socket& client, const RequestHead& request, std::string& pending) {
  const Clock::time_point deadline = Clock::now() + state.idle_timeout;
  Result<Authority> authority = parse_authority(request.target);
  if (!authority || !authority.value().port) {
    send_plain_response(client, 400, "CONNECT needs host:port", deadline);
    return;
  }
  Upstream upstream;
  if (Status connected = upstream.connect(state, authority.value(), 443); !connected) {
    send_plain_response(client, connected.error().message.find("loop") != std::string::npos ? 508 : 502,
                        connected.error().message, deadline);
    return;
  }
  const TrackedFd tracked(state, upstream.fd());
  const Socket upstream_socket(upstream.fd());
  if (!client.write_all("HTTP/1.1 200 Connection Established\r\n\r\n", deadline)) return;
  if (!upstream_socket.write_all(pending, deadline)) return;
  pending.clear();
  relay(state, client, upstream_socket, /*response_heads=*/false);
}

// ---------------------------------------------------------------------------
// One connection: requests until one of them ends it

bool is_local(const RouteState& state, const Authority& authority) {
  return authority.host == state.local_host && (!authority.port || *authority.port == 80);
}

// Handles one request; returns whether the connection carries another.
bool handle_request(RouteState& state, const Socket& client, std::string& pending) {
  std::string head;
  const HeadRead read = read_head(client, pending, head, Clock::now() + state.head_timeout);
  const Clock::time_point deadline = Clock::now() + state.idle_timeout;
  switch (read) {
    case HeadRead::closed:
      if (!pending.empty()) send_plain_response(client, 400, "incomplete request head", deadline);
      return false;
    case HeadRead::too_large:
      send_plain_response(client, 400, "request head larger than 64 KiB", deadline);
      return false;
    case HeadRead::timed_out:
      if (!pending.empty()) send_plain_response(client, 408, "request head not received in time", deadline);
      return false;
    case HeadRead::complete:
      break;
  }
  Result<RequestHead> request = parse_request_head(head);
  if (!request) {
    send_plain_response(client, 400, request.error().message, deadline);
    return false;
  }
  if (request.value().method == "CONNECT") {
    tunnel(state, client, request.value(), pending);
    return false;
  }
  Result<HttpTarget> target = parse_request_target(request.value());
  if (!target) {
    send_plain_response(client, 400, target.error().message, deadline);
    return false;
  }
  if (is_local(state, target.value().authority))
    return serve_local(state, client, request.value(), target.value());
  forward(state, client, request.value(), target.value(), pending);
  return false;
}

void serve_connection(RouteState& state, GSocketConnection* connection) {
  const Socket client(g_socket_get_fd(g_socket_connection_get_socket(connection)));
  const TrackedFd tracked(state, client.fd());
  std::string pending;
  try {
    while (handle_request(state, client, pending)) {
    }
  } catch (const std::exception& error) {
    send_plain_response(client, 500, std::string("page route failure: ") + error.what(),
                        Clock::now() + state.idle_timeout);
  }
}

gboolean on_run(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  RouteState& state = **static_cast<std::shared_ptr<RouteState>*>(data);
  if (!state.enter_worker()) return TRUE;
  serve_connection(state, connection);
  state.leave_worker();
  return TRUE;
}

void free_state_reference(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<RouteState>*>(data);
}

// ---------------------------------------------------------------------------
// The route: a threaded socket service whose accepting runs on a thread and
// main context of its own, so a busy main thread never stalls a page.

class GioPageRoute final : public PageRoute {
 public:
  explicit GioPageRoute(std::shared_ptr<RouteState> state) : state_(std::move(state)) {}

  ~GioPageRoute() override {
    if (loop_ != nullptr) {
      g_main_context_invoke(
          context_,
          [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    if (accept_thread_.joinable()) accept_thread_.join();
    state_->stop();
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
    accept_thread_ = std::thread([this, &listening] { accept_connections(listening); });
    Status status = result.get();
    return status;
  }

  WebKitNetworkProxySettings* proxy_settings() const override {
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(nullptr, nullptr);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(state_->port);
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", proxy.c_str());
    return settings;
  }

  std::uint16_t port() const override { return state_->port; }

  void set_view_start_origin(std::uint64_t page_id, std::string origin) override {
    const std::lock_guard lock(state_->origins_mutex);
    state_->start_origins[page_id] = std::move(origin);
  }

  void forget_view(std::uint64_t page_id) override {
    const std::lock_guard lock(state_->origins_mutex);
    state_->start_origins.erase(page_id);
  }

 private:
  void accept_connections(std::promise<Status>& listening) {
    g_main_context_push_thread_default(context_);
    GSocketService* service = g_threaded_socket_service_new(max_worker_threads);
    g_signal_connect_data(service, "run", G_CALLBACK(on_run), new std::shared_ptr<RouteState>(state_),
                          free_state_reference, GConnectFlags{});
    Status status = bind_loopback(service);
    const bool ok = status.ok();
    listening.set_value(std::move(status));
    if (ok) g_main_loop_run(loop_);
    g_socket_service_stop(service);
    g_socket_listener_close(G_SOCKET_LISTENER(service));
    g_object_unref(service);
    g_main_context_pop_thread_default(context_);
  }

  Status bind_loopback(GSocketService* service) {
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    g_autoptr(GSocketAddress) wanted = g_inet_socket_address_new(loopback, 0);
    g_autoptr(GSocketAddress) bound = nullptr;
    g_autoptr(GError) error = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), wanted, G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error)) {
      return make_error(std::string("the page route cannot listen on loopback: ") + error->message);
    }
    state_->port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_socket_service_start(service);
    return {};
  }

  std::shared_ptr<RouteState> state_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread accept_thread_;
};

}  // namespace

Result<std::unique_ptr<PageRoute>> PageRoute::start(Settings settings) {
  if (settings.assets == nullptr) return make_error("the page route needs an asset source");
  if (settings.local_host.empty()) return make_error("the page route needs the local host name");
  auto state = std::make_shared<RouteState>();
  state->local_host = lower(settings.local_host);
  state->local_origin = "http://" + state->local_host;
  state->assets = settings.assets;
  state->policy = settings.policy;
  state->head_timeout = settings.head_timeout;
  state->idle_timeout = settings.idle_timeout;
  auto route = std::make_unique<GioPageRoute>(std::move(state));
  if (Status listening = route->listen(); !listening) return listening.error();
  return std::unique_ptr<PageRoute>(std::move(route));
}

}  // namespace platform::gtk
