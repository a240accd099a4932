#pragma once
// The few X11 facts the backend needs, kept apart because Xlib's headers
// define macros (Status, ButtonPress, ...) that clash with ordinary names.

#include <gdk/gdk.h>

#include <cstdint>

namespace platform::gtk {

bool is_x11_display(GdkDisplay* display);
std::uint64_t x11_window_id(GdkWindow* window);

}  // namespace platform::gtk
