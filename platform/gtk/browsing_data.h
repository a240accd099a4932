#pragma once
// The folder where the web engine keeps the views' cookies, storage and cache.

#include <optional>
#include <string>

#include "platform/core/result.h"

namespace platform::gtk {

// `data_home` joined with `identifier`; none when the data home is unknown.
std::optional<std::string> browsing_data_folder(const std::optional<std::string>& data_home,
                                                const std::string& identifier);

// The user's data home (XDG), or none when it cannot be determined.
std::optional<std::string> user_data_home();

// Creates the folder with any missing parents; the system's error text if
// that fails.
Status ensure_folder(const std::string& folder);

}  // namespace platform::gtk
