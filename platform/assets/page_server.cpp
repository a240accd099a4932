/*
 * Serves one request from an asset source. The URL becomes a requested name and then an asset key,
 * which is tried as is, with ".html", with "/index.html" and finally as the root index. An HTML
 * hit goes through the page policy rewrite before the Content-Type is chosen from the served body
 * and the requested name. Every response carries the view's start origin as
 * Access-Control-Allow-Origin, and a policy header only when the rewrite produced one.
 */
#include "platform/assets/page_server.h"

#include "platform/assets/content_type.h"
#include "platform/assets/request_name.h"

namespace platform::assets {
namespace {

struct Hit {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

// The first of the key, key + ".html", key + "/index.html" and "/index.html"
// whose entry exists and decodes.
std::optional<Hit> look_up_with_fallbacks(const AssetSource& source, const std::string& key) {
  // The empty suffix tries the key itself first; for "/docs" the candidates are "/docs",
  // "/docs.html" and "/docs/index.html".
  for (std::string_view suffix : {"", ".html", "/index.html"}) {
    std::string candidate = key;
    candidate += suffix;
    if (auto bytes = source.lookup(candidate)) return Hit{std::move(candidate), std::move(*bytes)};
  }
  // A key that nothing matches gets the root page, so not found is reached only when "/index.html"
  // is absent or fails to decode.
  if (auto bytes = source.lookup("/index.html")) return Hit{"/index.html", std::move(*bytes)};
  return std::nullopt;
}

std::vector<std::uint8_t> to_bytes(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return {bytes, bytes + text.size()};
}

Response not_found(std::string_view name, const ServeOptions& options) {
  Response response;
  response.status = 500;
  response.headers = {{"Access-Control-Allow-Origin", std::string(options.view_start_origin)},
                      {"Content-Type", "text/plain"}};
  response.body = to_bytes("asset not found: " + std::string(name));
  return response;
}

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [header_name, value] : headers) {
    if (header_name == name) return value;
  }
  return std::nullopt;
}

Response serve(const AssetSource& source, std::string_view request_url, const ServeOptions& options) {
  std::string name = requested_name(request_path(request_url, options.local_origin));
  std::optional<Hit> hit = look_up_with_fallbacks(source, asset_key(name));
  if (!hit) return not_found(name, options);

  Response response;
  std::optional<std::string> policy_header;
  // The matched key, not the requested name, decides whether the body is a page, so "/docs" served
  // from "/docs.html" is still rewritten.
  if (hit->key.ends_with(".html")) {
    // Without options.policy the rewrite gets settings with no policy text, which still turns
    // ill-formed UTF-8 into U+FFFD but yields no header.
    static const PolicySettings no_policy;
    RewrittenPage page = rewrite_page_policy(
        hit->bytes, hit->key, options.policy ? *options.policy : no_policy, source.hash_sources(hit->key));
    response.body = to_bytes(page.page);
    policy_header = std::move(page.header);
  } else {
    response.body = std::move(hit->bytes);
  }
  // The type comes from the requested name, so "docs" served from "/docs.html" has no extension
  // and is sniffed from the body, falling back to text/html.
  response.headers = {{"Access-Control-Allow-Origin", std::string(options.view_start_origin)},
                      {"Content-Type", std::string(content_type_for(response.body, name))}};
  if (policy_header) response.headers.emplace_back("Content-Security-Policy", std::move(*policy_header));
  return response;
}

}  // namespace platform::assets
