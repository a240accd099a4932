#pragma once
// The desktop's default handler for a link or file name.

#include <string_view>

#include "platform/core/result.h"

namespace platform::gtk {

// Runs `xdg-open` (found through PATH) with the text as its one argument,
// never through a shell, and waits for it.
Status open_with_xdg_open(std::string_view text);

}  // namespace platform::gtk
