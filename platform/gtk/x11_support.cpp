/*
 * Answers two X11 questions: whether a display is X11, and a window's XID widened to 64 bits.
 */
#include "platform/gtk/x11_support.h"

#include <gdk/gdkx.h>

namespace platform::gtk {

bool is_x11_display(GdkDisplay* display) { return display != nullptr && GDK_IS_X11_DISPLAY(display); }

std::uint64_t x11_window_id(GdkWindow* window) {
  return static_cast<std::uint64_t>(gdk_x11_window_get_xid(window));
}

}  // namespace platform::gtk
