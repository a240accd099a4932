#pragma once
// The platform's own packaged pages (the error page of a view whose web
// process keeps ending), served at the local origin beside the
// application's pages, in a folder of their own, under the same policy.

#include <memory>
#include <string>
#include <string_view>

#include "platform/assets/asset_table.h"

namespace platform::gtk {

inline constexpr std::string_view platform_pages_folder = "/__platform";

// The application's pages with the platform's under platform_pages_folder;
// `application` outlives the result.
std::unique_ptr<assets::AssetSource> with_platform_pages(const assets::AssetSource& application);

}  // namespace platform::gtk
