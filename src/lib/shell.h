#pragma once
// The shell core: start-up, the setup step, layout and reveal, and the
// window-control commands. The shell keeps no state of its own; its
// handlers hold reference-counted handles of the platform's windows and views.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/app.h"
#include "platform/core/command.h"
#include "platform/core/events.h"
#include "platform/core/result.h"
#include "platform/core/view.h"
#include "platform/core/window.h"

namespace shell {

// Builds the application and runs its event loop; never returns.
[[noreturn]] void run();

// Creates the splash window, the hidden main window and its two child views.
platform::Status setup_app(const platform::AppHandle& app);

// Recognises the seven commands; answers them and returns true, or returns
// false for any other name without answering.
bool handle_command(platform::CommandRequest& request);

// Strip height in physical pixels for a scale factor: 38 x scale, halves
// away from zero, clamped to the unsigned 32-bit range, NaN -> 0.
std::uint32_t titlebar_height_px(double scale_factor);

// Places the two child views in the client area of "main".
void resize_views(platform::Window& main, platform::View& titlebar, platform::View& pellux);

// Lays the views out again on resize and scale change; ignores the rest.
platform::WindowEventHandler make_window_event_handler(platform::WindowHandle main,
                                                       platform::ViewHandle titlebar,
                                                       platform::ViewHandle pellux);

// Reveals "main" whenever a top-level navigation of "pellux" finishes.
platform::PageLoadHandler make_page_load_handler(platform::AppHandle app);

// Shows and focuses "main", then requests "splash" to close.
void reveal_main(platform::App& app);

// The text of a refused corner request: the system's description, " (",
// "0x" and eight upper-case hex digits, ")"; the code alone without one.
std::string corner_failure_text(std::int32_t code, const std::optional<std::string>& description);

}  // namespace shell
