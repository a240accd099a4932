#pragma once
// The desktop's default handler for a link or a file.

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::gtk {

// What is handed to the default handler for the text: an address with a
// scheme as it stands, an absolute file path as its file: address. Any other
// text (relative, empty, starting with "-", holding a zero byte) is refused,
// so that no text can reach a handler's command line as one of its options.
Result<std::string> launchable_address(std::string_view text);

// Opens the text with GIO's default handler for it, asynchronously: `done`
// runs once, on the main thread, when the launch has been handed over or has
// failed. Nothing waits for the program it starts. Must be called on the
// main thread; `done` runs before this returns when the text is refused.
void open_with_default_handler(std::string_view text, std::function<void(const Status&)> done);

}  // namespace platform::gtk
