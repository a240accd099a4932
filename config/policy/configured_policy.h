#pragma once
// The content security policy of the packaged pages, one text made from the
// deployment settings when the build is configured.

#include <string_view>

namespace config {

std::string_view configured_policy();

}  // namespace config
