#pragma once
// A top-level window. Operations called on the main thread take effect before
// they return; request_close and start_dragging are carried out by the event
// loop afterwards. Every operation fails with a display text once the window
// has been destroyed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/core/events.h"
#include "platform/core/geometry.h"
#include "platform/core/icon.h"
#include "platform/core/result.h"

namespace platform {

struct WindowAttributes {
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool resizable = true;
  bool decorations = true;  // system frame: title bar and borders
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool centered = false;  // in the work area of the primary monitor
  bool visible = true;
  std::optional<Icon> icon;  // none: the application's default window icon
};

// The native handle of a window, tagged with the windowing system it belongs to.
struct X11WindowHandle {
  std::uint64_t xid = 0;
};
struct OtherWindowHandle {
  std::string system;  // e.g. "wayland"
};
using NativeWindowHandle = std::variant<X11WindowHandle, OtherWindowHandle>;

struct WindowState {
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = false;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool visible = false;
  bool enabled = false;
  bool always_on_top = false;
};

class Window {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }

  Status center() { return center_impl(); }
  Result<NativeWindowHandle> native_handle() { return native_handle_impl(); }
  Result<PhysicalSize> inner_size() { return inner_size_impl(); }
  Result<PhysicalSize> outer_size() { return outer_size_impl(); }
  Result<PhysicalPosition> inner_position() { return inner_position_impl(); }
  Result<PhysicalPosition> outer_position() { return outer_position_impl(); }
  Result<double> scale_factor() { return scale_factor_impl(); }
  Result<WindowState> state() { return state_impl(); }
  Result<std::string> title() { return title_impl(); }
  Result<std::string> theme() { return theme_impl(); }  // "light" or "dark"
  // Shows a hidden window; a shown one, minimised or not, stays as it is.
  Status show() { return show_impl(); }
  // The first call after the window is shown raises and activates it. Later
  // calls never restore a minimised window and never take the focus from
  // another application: they only move it between this application's windows.
  Status set_focus() { return set_focus_impl(); }
  Status minimize() { return minimize_impl(); }
  Status maximize() { return maximize_impl(); }
  Status unmaximize() { return unmaximize_impl(); }
  Result<bool> is_maximized() { return is_maximized_impl(); }
  // Queued: close-requested listeners run, then the window and its views are destroyed.
  Status request_close() { return request_close_impl(); }
  // Queued: a system move of the window under the pointer, until the button is released.
  Status start_dragging() { return start_dragging_impl(); }
  // Handlers run on the main thread for every event of this window.
  void on_window_event(WindowEventHandler handler) { on_window_event_impl(std::move(handler)); }

 protected:
  explicit Window(std::string label) : label_(std::move(label)) {}

  virtual Status center_impl() = 0;
  virtual Result<NativeWindowHandle> native_handle_impl() = 0;
  virtual Result<PhysicalSize> inner_size_impl() = 0;
  virtual Result<PhysicalSize> outer_size_impl() = 0;
  virtual Result<PhysicalPosition> inner_position_impl() = 0;
  virtual Result<PhysicalPosition> outer_position_impl() = 0;
  virtual Result<double> scale_factor_impl() = 0;
  virtual Result<WindowState> state_impl() = 0;
  virtual Result<std::string> title_impl() = 0;
  virtual Result<std::string> theme_impl() = 0;
  virtual Status show_impl() = 0;
  virtual Status set_focus_impl() = 0;
  virtual Status minimize_impl() = 0;
  virtual Status maximize_impl() = 0;
  virtual Status unmaximize_impl() = 0;
  virtual Result<bool> is_maximized_impl() = 0;
  virtual Status request_close_impl() = 0;
  virtual Status start_dragging_impl() = 0;
  virtual void on_window_event_impl(WindowEventHandler handler) = 0;

 private:
  std::string label_;
};

using WindowHandle = std::shared_ptr<Window>;

}  // namespace platform
