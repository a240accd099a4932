// Loopback HTTP server for the page tests: answers every GET through the
// platform's page server, from the compiled-in asset table and with the
// configured policy, so a real browser sees exactly the headers and bodies
// the views get. The local origin is the server's own origin.
//
// Usage: page_test_server [--inject SNIPPET_FILE]
// Prints the origin ("http://127.0.0.1:PORT") on one line and serves until
// its standard input closes. With --inject, "/injected" followed by a page's
// key serves that page with the snippet put before "</body>", under the
// page's own hash sources: a page the asset table never listed.

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "config/assets/embedded_assets.h"
#include "config/policy/configured_policy.h"
#include "platform/assets/asset_table.h"
#include "platform/assets/page_server.h"

namespace {

namespace assets = platform::assets;

// Only keys that continue with '/' after this prefix count as injected; "/injectedfoo" passes
// through as an ordinary key.
constexpr std::string_view injected_prefix = "/injected";

// Wraps the real table and adds the injected variants of its pages.
class InjectingAssetSource final : public assets::AssetSource {
 public:
  // Keeps a reference to base, so base must outlive this object. Server declares table before
  // source, which destroys source first.
  InjectingAssetSource(const assets::AssetSource& base, std::optional<std::string> snippet)
      : base_(base), snippet_(std::move(snippet)) {}

  void setup() override {}

  // Ordinary keys, and every key when no snippet was given, go straight to the base.
  // "/injected/splash.html" looks up "/splash.html"; a missing page stays nullopt rather than
  // becoming a snippet alone.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override {
    const auto page_key = injected_page_key(key);
    if (!page_key) return base_.lookup(key);
    auto page = base_.lookup(*page_key);
    if (!page) return page;
    return inject(*page);
  }

  // Only the base's entries are listed, so injected keys never show in the listing.
  std::span<const assets::AssetEntry> entries() const override { return base_.entries(); }

  std::vector<assets::HashSource> hash_sources(std::string_view key) const override {
    // An injected key resolves to its page's sources; any other key is passed on unchanged.
    return base_.hash_sources(injected_page_key(key).value_or(key));
  }

 private:
  // The returned view points into the caller's key, so it is valid only while that key lives.
  std::optional<std::string_view> injected_page_key(std::string_view key) const {
    if (!snippet_ || !key.starts_with(injected_prefix)) return std::nullopt;
    const auto rest = key.substr(injected_prefix.size());
    if (!rest.starts_with('/')) return std::nullopt;
    return rest;
  }

  std::vector<std::uint8_t> inject(const std::vector<std::uint8_t>& page) const {
    std::string text(page.begin(), page.end());
    // Uses the last "</body>"; a page without one gets the snippet appended at the end.
    const auto body_end = text.rfind("</body>");
    text.insert(body_end == std::string::npos ? text.size() : body_end, *snippet_);
    return {text.begin(), text.end()};
  }

  const assets::AssetSource& base_;
  std::optional<std::string> snippet_;
};

// Passed to answer as handler user data. It lives in main's frame for the whole loop, so the
// pointer stays valid for every request.
struct Server {
  std::unique_ptr<assets::AssetSource> table;
  std::unique_ptr<InjectingAssetSource> source;
  assets::PolicySettings policy;
  std::string origin;
};

std::optional<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Anything but GET gets 405 with no body. Both origins are this server's origin, so the served
// pages see the loopback server as both local and start origin.
void answer(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  const auto& server = *static_cast<const Server*>(data);
  if (soup_server_message_get_method(message) != std::string_view("GET")) {
    soup_server_message_set_status(message, SOUP_STATUS_METHOD_NOT_ALLOWED, nullptr);
    return;
  }
  // g_uri_to_string allocates; the string is freed once serve has used it.
  char* url = g_uri_to_string(soup_server_message_get_uri(message));
  const assets::ServeOptions options{
      .local_origin = server.origin, .view_start_origin = server.origin, .policy = &server.policy};
  const auto response = assets::serve(*server.source, url, options);
  g_free(url);

  auto* headers = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
  // The body is copied because response is local and gone once answer returns.
  soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY,
                           response.body.data(), response.body.size());
}

gboolean quit_on_stdin_closed(gint, GIOCondition, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

gboolean quit_on_signal(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

std::optional<std::string> listen_on_loopback(SoupServer* soup) {
  GError* error = nullptr;
  if (!soup_server_listen_local(soup, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::cerr << "page_test_server: cannot listen: " << error->message << '\n';
    g_error_free(error);
    return std::nullopt;
  }
  GSList* uris = soup_server_get_uris(soup);
  std::ostringstream origin;
  // Takes the port from the first listening URI, which is the only one with IPv4 only.
  origin << "http://127.0.0.1:" << g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return origin.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> snippet;
  // Exit codes: 2 for bad arguments or an unreadable snippet, 1 when listening fails.
  if (argc == 3 && argv[1] == std::string_view("--inject")) {
    snippet = read_file(argv[2]);
    if (!snippet) {
      std::cerr << "page_test_server: cannot read " << argv[2] << '\n';
      return 2;
    }
  } else if (argc != 1) {
    std::cerr << "usage: page_test_server [--inject SNIPPET_FILE]\n";
    return 2;
  }

  Server server;
  server.table = assets::make_embedded_asset_source(config::embedded_assets());
  server.source = std::make_unique<InjectingAssetSource>(*server.table, std::move(snippet));
  server.policy.policy = std::string(config::configured_policy());

  SoupServer* soup = soup_server_new(nullptr, nullptr);
  const auto origin = listen_on_loopback(soup);
  if (!origin) return 1;
  server.origin = *origin;
  // The origin is stored before the handler is added, so no request can see an empty origin.
  soup_server_add_handler(soup, nullptr, answer, &server, nullptr);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Fires on hang-up, error or readable input on fd 0. Any input line therefore stops the server,
  // not only a closed stdin.
  g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_HUP | G_IO_IN | G_IO_ERR), quit_on_stdin_closed, loop);
  g_unix_signal_add(SIGTERM, quit_on_signal, loop);
  // std::endl flushes, so a parent reading the pipe gets the origin before the loop starts
  // serving.
  std::cout << server.origin << std::endl;
  g_main_loop_run(loop);

  g_main_loop_unref(loop);
  g_object_unref(soup);
  return 0;
}
