#pragma once
// The running application: the registry of windows and views by label and
// the operations that create them. Handles are reference-counted; a handle
// outlives its window, and operations on it then fail.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/content.h"
#include "platform/core/events.h"
#include "platform/core/geometry.h"
#include "platform/core/result.h"
#include "platform/core/view.h"
#include "platform/core/window.h"

namespace platform {

struct PackageInfo;

// Corner preference values, as the desktop window manager numbers them.
enum class CornerPreference : std::int32_t {
  system_default = 0,
  do_not_round = 1,
  round = 2,
  round_small = 3
};
// Attribute number of the corner preference request.
inline constexpr std::uint32_t window_corner_preference_attribute = 33;

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// The outcome of a launch by the default opener.
using LaunchDone = std::function<void(const Status&)>;

struct ChildViewOptions {
  std::string label;
  WebContent content;
  PhysicalPosition position;
  PhysicalSize size;
  PageLoadHandler on_page_load;  // may be empty
};

class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Registry.
  WindowHandle get_window(std::string_view label) { return get_window_impl(label); }
  // The window created together with a view of the same label, or nothing.
  WindowHandle get_webview_window(std::string_view label) { return get_webview_window_impl(label); }
  ViewHandle get_view(std::string_view label) { return get_view_impl(label); }
  std::vector<std::string> window_labels() { return window_labels_impl(); }
  std::vector<std::string> view_labels() { return view_labels_impl(); }

  // Creation. Labels are unique among windows and among views.
  Result<WindowHandle> create_webview_window(std::string_view label, const WebContent& content,
                                             const WindowAttributes& attributes) {
    return create_webview_window_impl(label, content, attributes);
  }
  Result<WindowHandle> create_window(std::string_view label, const WindowAttributes& attributes) {
    return create_window_impl(label, attributes);
  }
  Result<ViewHandle> add_child_view(Window& window, const ChildViewOptions& options) {
    return add_child_view_impl(window, options);
  }

  // The desktop window manager's attribute request on a native window; the
  // result is a status code, negative on failure (see describe_status).
  std::int32_t set_window_corner_preference(const NativeWindowHandle& window, CornerPreference preference) {
    return set_window_corner_preference_impl(window, preference);
  }
  // The system's description of a failing status code, if it has one.
  std::optional<std::string> describe_status(std::int32_t code) { return describe_status_impl(code); }

  // Hands the text to the system's default opener without waiting for what
  // it opens: `done` runs once, on the main thread, when the launch has been
  // handed over (success) or has failed (its display text). The event loop
  // runs on meanwhile; `done` may run before this returns.
  void open_with_default_opener(std::string_view text, LaunchDone done) {
    open_with_default_opener_impl(text, std::move(done));
  }

  Result<std::vector<Monitor>> monitors() { return monitors_impl(); }
  Result<Monitor> primary_monitor() { return primary_monitor_impl(); }
  Result<PhysicalPosition> cursor_position() { return cursor_position_impl(); }
  const PackageInfo& package_info() const { return package_info_impl(); }

 protected:
  App() = default;

  virtual WindowHandle get_window_impl(std::string_view label) = 0;
  virtual WindowHandle get_webview_window_impl(std::string_view label) = 0;
  virtual ViewHandle get_view_impl(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels_impl() = 0;
  virtual std::vector<std::string> view_labels_impl() = 0;
  virtual Result<WindowHandle> create_webview_window_impl(std::string_view label, const WebContent& content,
                                                          const WindowAttributes& attributes) = 0;
  virtual Result<WindowHandle> create_window_impl(std::string_view label,
                                                  const WindowAttributes& attributes) = 0;
  virtual Result<ViewHandle> add_child_view_impl(Window& window, const ChildViewOptions& options) = 0;
  virtual std::int32_t set_window_corner_preference_impl(const NativeWindowHandle& window,
                                                         CornerPreference preference) = 0;
  virtual std::optional<std::string> describe_status_impl(std::int32_t code) = 0;
  virtual void open_with_default_opener_impl(std::string_view text, LaunchDone done) = 0;
  virtual Result<std::vector<Monitor>> monitors_impl() = 0;
  virtual Result<Monitor> primary_monitor_impl() = 0;
  virtual Result<PhysicalPosition> cursor_position_impl() = 0;
  virtual const PackageInfo& package_info_impl() const = 0;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace platform
