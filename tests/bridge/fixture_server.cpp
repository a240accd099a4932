/*
 * Runs a libsoup HTTP and WebSocket server for tests on its own thread and main context, together
 * with raw socket helpers that send a request and read the replies. The constructor starts the
 * thread and blocks until the port is known; the destructor queues a quit onto that context and
 * joins the thread. Pages added with add_page and requests recorded by on_request share one mutex,
 * because tests touch them from other threads while the server thread answers. WebSocket text
 * frames are echoed back with a prefix, and parse_responses splits received bytes into status,
 * headers and bodies.
 */
#include "tests/bridge/fixture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>

namespace bridge_test {

namespace {

// Header names compare ASCII case-insensitively and the first match wins. An absent header reads
// as "", the same as an empty value.
std::string find_in(const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const { return find_in(headers, name); }
std::string ParsedResponse::header(const std::string& name) const { return find_in(headers, name); }

FixtureServer::FixtureServer() {
  std::promise<void> ready;
  // ready is captured by reference; this holds because the constructor waits on it before
  // returning, and the thread does not touch it afterwards.
  thread_ = std::thread([this, &ready] {
    // The context is created and pushed inside the thread, so the server's sources attach to this
    // thread's loop and not to the caller's.
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, on_request, this, nullptr);
    soup_server_add_websocket_handler(server, "/ws", nullptr, nullptr, on_websocket, this, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system choose a free loopback port.
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      throw std::runtime_error(error->message);
    }
    GSList* uris = soup_server_get_uris(server);
    // The port is taken from the first listening URI, and it is stored before ready is signalled
    // so the constructor sees it.
    port_ = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    ready.set_value();
    g_main_loop_run(loop_);
    // Once the loop quits, the references taken in on_websocket are dropped, and the server is
    // torn down on the thread that ran it.
    for (SoupWebsocketConnection* socket : sockets_) g_object_unref(socket);
    soup_server_disconnect(server);
    g_object_unref(server);
    g_main_context_pop_thread_default(context_);
  });
  ready.get_future().wait();
}

FixtureServer::~FixtureServer() {
  // The quit is queued onto the server's own context, since the loop runs on the other thread.
  // join then waits for teardown to finish before the loop and context are released.
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void FixtureServer::add_page(const std::string& path, const std::string& content_type,
                             const std::string& body) {
  // Locks because on_request reads pages_ on the server thread. Adding the same path again
  // replaces the earlier page.
  const std::lock_guard lock(mutex_);
  pages_[path] = {content_type, body};
}

std::vector<RecordedRequest> FixtureServer::requests() const {
  // Returns a copy, so callers can inspect it without holding the lock.
  const std::lock_guard lock(mutex_);
  return requests_;
}

void FixtureServer::on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                               gpointer data) {
  auto* self = static_cast<FixtureServer*>(data);
  RecordedRequest recorded;
  recorded.method = soup_server_message_get_method(message);
  GUri* uri = soup_server_message_get_uri(message);
  // The recorded path is the handler's path plus "?query" when one is present, so tests can match
  // both parts.
  recorded.path = path;
  if (g_uri_get_query(uri) != nullptr) recorded.path += std::string("?") + g_uri_get_query(uri);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) recorded.headers.emplace_back(name, value);
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  // Flattening yields one contiguous buffer. Empty bodies may have null data, which is why "" is
  // used as a fallback.
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* body_data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  recorded.body.assign(body_data != nullptr ? body_data : "", size);
  g_bytes_unref(bytes);

  // The lock is held for the rest of the handler, covering both the push and the pages_ lookup.
  const std::lock_guard lock(self->mutex_);
  self->requests_.push_back(recorded);
  SoupMessageHeaders* response_headers = soup_server_message_get_response_headers(message);
  soup_message_headers_append(response_headers, "X-Fixture", "yes");
  // Any path starting with "/echo", query included, answers 201 with method, path and body, e.g.
  // "POST /echo?a=1 hi", and allows any origin.
  if (recorded.path.rfind("/echo", 0) == 0) {
    const std::string text = recorded.method + " " + recorded.path + " " + recorded.body;
    soup_message_headers_append(response_headers, "Access-Control-Allow-Origin", "*");
    soup_server_message_set_status(message, 201, nullptr);
    soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, text.data(), text.size());
    return;
  }
  // Pages are looked up by path without the query, so "/p?x" serves the page added as "/p".
  const auto page = self->pages_.find(path);
  if (page == self->pages_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    // 12 is the length of "no such page".
    soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_STATIC, "no such page", 12);
    return;
  }
  soup_server_message_set_status(message, 200, nullptr);
  soup_server_message_set_response(message, page->second.first.c_str(), SOUP_MEMORY_COPY,
                                   page->second.second.data(), page->second.second.size());
}

void FixtureServer::on_websocket(SoupServer*, SoupServerMessage*, const char*,
                                 SoupWebsocketConnection* connection, gpointer data) {
  auto* self = static_cast<FixtureServer*>(data);
  // A reference is kept so the connection outlives this handler; it is released after the loop
  // stops.
  self->sockets_.push_back(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)));
  g_signal_connect(connection, "message",
                   G_CALLBACK(+[](SoupWebsocketConnection* socket, gint type, GBytes* message) {
                     if (type == SOUP_WEBSOCKET_DATA_TEXT) {
                       gsize size = 0;
                       const auto* text = static_cast<const char*>(g_bytes_get_data(message, &size));
                       const std::string echoed = "echo:" + std::string(text, size);
                       soup_websocket_connection_send_text(socket, echoed.c_str());
                     }
                   }),
                   nullptr);
}

// Connects to loopback and writes the whole request, returning the open descriptor for the caller
// to read and close, or -1 if connect fails. A send error stops the writing early, but the
// descriptor is still returned. MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
int open_exchange(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    const long count =
        static_cast<long>(::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL));
    if (count <= 0) break;
    sent += static_cast<std::size_t>(count);
  }
  return fd;
}

namespace {
// Appends what arrives until done(received) holds, the peer closes or
// timeout_ms passes without data.
template <typename Done>
void receive(int fd, std::string& received, int timeout_ms, Done done) {
  char buffer[16384];
  while (!done(received)) {
    pollfd entry{fd, POLLIN, 0};
    // poll returns 0 on timeout and a negative value on error; either ends reading, as does recv
    // returning 0 when the peer closes.
    if (::poll(&entry, 1, timeout_ms) <= 0) break;
    const long count = static_cast<long>(::recv(fd, buffer, sizeof buffer, 0));
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
}
}  // namespace

std::string raw_exchange(std::uint16_t port, const std::string& request, int timeout_ms) {
  const int fd = open_exchange(port, request);
  if (fd < 0) return "";
  std::string received;
  // The predicate never holds, so reading stops only when the peer closes or timeout_ms passes
  // without data.
  receive(fd, received, timeout_ms, [](const std::string&) { return false; });
  ::close(fd);
  return received;
}

// Returns whether wanted arrived. The bytes read are discarded, including any that came after
// wanted.
bool receive_until(int fd, const std::string& wanted, int timeout_ms) {
  std::string received;
  const auto arrived = [&](const std::string& text) { return text.find(wanted) != std::string::npos; };
  receive(fd, received, timeout_ms, arrived);
  return arrived(received);
}

// The status is read from fixed columns 9 to 11, which fits "HTTP/1.1 200". Each later line with a
// colon becomes a header, with leading spaces trimmed from the value.
std::vector<ParsedResponse> parse_responses(const std::string& bytes, bool with_bodies) {
  std::vector<ParsedResponse> responses;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    const std::string head = bytes.substr(at, end - at);
    ParsedResponse response;
    response.status = std::atoi(head.substr(9, 3).c_str());
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos) {
      const std::size_t next = head.find("\r\n", line + 2);
      const std::string text =
          head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
      const std::size_t colon = text.find(':');
      if (colon != std::string::npos) {
        std::string value = text.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        response.headers.emplace_back(text.substr(0, colon), value);
      }
      line = next;
    }
    at = end + 4;
    const std::string length = response.header("Content-Length");
    // With bodies, "Content-Length: 5" takes five bytes after the blank line and moves at past
    // them, and no length takes all the remaining bytes. substr clamps if fewer bytes arrived.
    // Without bodies, each head is followed directly by the next.
    const std::size_t size = !with_bodies ? 0 : length.empty() ? bytes.size() - at : std::stoul(length);
    response.body = bytes.substr(at, size);
    at += size;
    responses.push_back(std::move(response));
  }
  return responses;
}

}  // namespace bridge_test
