#pragma once
// What a view shows: a packaged page served under the local page origin, or
// an outside address.

#include <string>
#include <variant>

#include "platform/url/url.h"

namespace platform {

struct PackagedPage {
  std::string file_name;  // "index.html" -> <local page origin>/index.html
};

using WebContent = std::variant<PackagedPage, url::Url>;

}  // namespace platform
