#pragma once
// From a request URL to the requested name and its asset key.

#include <string>
#include <string_view>

namespace platform::assets {

// The text after the origin up to the first "?" or "#"; empty for the bare
// origin and for a URL that does not begin with the origin.
std::string_view request_path(std::string_view request_url, std::string_view local_origin);

// "index.html" for an empty path, otherwise the percent-decoded path read as
// UTF-8 (U+FFFD for ill-formed bytes) without one trailing and one leading "/".
std::string requested_name(std::string_view request_path);

// "/" followed by the name's segments joined with "/"; "/" and "\" separate,
// empty and "." segments are dropped, ".." stays.
std::string asset_key(std::string_view name);

}  // namespace platform::assets
