#pragma once
// Answers a request to the local page origin from an asset source: request
// URL -> requested name -> key, lookup with fallbacks, content type, the
// page policy for HTML responses. Touches no file system.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets/asset_table.h"
#include "platform/assets/page_policy.h"

namespace platform::assets {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::vector<std::uint8_t> body;

  // The value of the first header with this exact name, if any.
  std::optional<std::string_view> header(std::string_view name) const;
};

struct ServeOptions {
  std::string_view local_origin;       // e.g. "http://pages.localhost" (no trailing "/")
  std::string_view view_start_origin;  // origin of the requesting view's start address
  const PolicySettings* policy = nullptr;
};

Response serve(const AssetSource& source, std::string_view request_url, const ServeOptions& options);

}  // namespace platform::assets
