#include "platform/gtk/webext/origin.h"

#include <string_view>
#include <variant>

#include "platform/gtk/webext/messages.h"
#include "platform/url/url.h"

namespace platform::gtk {

// Parsed by the same WHATWG parser the command road reads the origin with,
// so that an address the engine loaded (a stray '%' in its path or fragment
// included) is attested as the origin it is; only what that parser refuses
// is opaque.
std::string origin_of_uri(const char* uri) {
  if (uri == nullptr) return messages::opaque_origin;
  const url::ParseResult parsed = url::parse(uri);
  const auto* address = std::get_if<url::Url>(&parsed);
  if (address == nullptr) return messages::opaque_origin;
  const std::string scheme = address->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "blob") return messages::opaque_origin;
  return address->origin();
}

}  // namespace platform::gtk
