#include "platform/gtk/webext/origin.h"

#include <glib.h>

#include <string_view>

#include "platform/gtk/webext/messages.h"

namespace platform::gtk {

namespace {

int default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

std::string serialize_host(const char* host) {
  g_autofree char* lower = g_ascii_strdown(host, -1);
  std::string text(lower);
  if (text.find(':') != std::string::npos && text.front() != '[') text = "[" + text + "]";
  return text;
}

}  // namespace

std::string origin_of_uri(const char* uri) {
  if (uri == nullptr) return messages::opaque_origin;
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (parsed == nullptr) return messages::opaque_origin;
  g_autofree char* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
  const std::string_view scheme_text(scheme);
  if (scheme_text == "blob") return origin_of_uri(g_uri_get_path(parsed));
  if (scheme_text != "http" && scheme_text != "https") return messages::opaque_origin;
  const char* host = g_uri_get_host(parsed);
  if (host == nullptr || *host == '\0') return messages::opaque_origin;
  std::string origin = std::string(scheme_text) + "://" + serialize_host(host);
  const int port = g_uri_get_port(parsed);
  if (port >= 0 && port != default_port(scheme_text)) origin.append(1, ':').append(std::to_string(port));
  return origin;
}

}  // namespace platform::gtk
