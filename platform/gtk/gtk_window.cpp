/*
 * Wraps one top-level GtkWindow. build applies the window attributes, makes the window transparent
 * if asked, and gives it a GtkLayout for child views when it has no own view. It connects window
 * and settings signals to static handlers that turn GTK events into WindowEvents sent out through
 * emit. Every public query and action runs on the main thread and returns the "destroyed" error
 * once on_destroy has cleared window_. Presses, motion and releases from the window and its views
 * drive one set of pointer state (last_press_, pointer_, press_held_, move_armed_), which starts
 * window-manager resizes at the edges of frameless windows and moves that the page asks for.
 * Closing and drag starts are queued as idle work, and a requested maximise stands in for the GDK
 * state until a window-state event matches it.
 */
#include "platform/gtk/gtk_window.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/window_shape.h"
#include "platform/gtk/x11_support.h"

namespace platform::gtk {

namespace {

// How close to the edge of a frameless window a press starts a resize.
constexpr int resize_border = 5;  // logical pixels

// The info value given with the drop target and checked in on_drag_data_received, so only URI-list
// drops are handled.
enum DropTarget : guint { drop_uri_list = 1 };

// Negative products are clamped to 0 before the unsigned cast; for example, 400×300 at scale 2
// gives 800×600.
PhysicalSize to_physical(int width, int height, int scale) {
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                      static_cast<std::uint32_t>(std::max(0, height * scale))};
}

// Positions are not clamped and keep their sign.
PhysicalPosition physical_position(int x, int y, int scale) { return PhysicalPosition{x * scale, y * scale}; }

// Rounds to the nearest logical pixel, halves away from zero: 99.5 becomes 100.
int logical_pixels(double value) { return static_cast<int>(std::lround(value)); }

// Dark when the app prefers a dark theme or the theme name ends in "-dark", ":dark" or "-Dark". So
// "Adwaita-dark" is dark, and "Adwaita" is light unless dark is preferred. The name is copied
// before g_free.
std::string current_theme(GtkSettings* settings) {
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name,
               nullptr);
  bool dark = prefer_dark != FALSE;
  if (theme_name != nullptr) {
    const std::string name(theme_name);
    g_free(theme_name);
    const auto ends_with = [&](std::string_view suffix) {
      return name.size() >= suffix.size() &&
             name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    dark = dark || ends_with("-dark") || ends_with(":dark") || ends_with("-Dark");
  }
  return dark ? "dark" : "light";
}

// Corners are tested before sides. A press at (2, 2) in an 800×600 window is both top and left, so
// it gives north-west. A point 5 or more pixels inside every edge gives no edge. In a window
// narrower than 10 pixels both left and right can hold, and the left-hand result wins.
std::optional<GdkWindowEdge> edge_at(int x, int y, int width, int height) {
  const bool left = x < resize_border, right = x >= width - resize_border;
  const bool top = y < resize_border, bottom = y >= height - resize_border;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

// The alpha channel only shows through a compositor; without one an ARGB
// window looks the same as an opaque one but takes longer to map, and the
// window shape still gives it round corners. Decided at creation: changing
// the visual later means a new native window.
void make_transparent(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  // The RGBA visual is set only when the screen has one and is composited. Otherwise the window
  // keeps its normal visual, but app-paintable and the transparent CSS still apply.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(widget, visual);
  }
  gtk_widget_set_app_paintable(widget, TRUE);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, "* { background-color: transparent; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Whether one of this process's windows has the focus.
bool application_is_active() {
  // Looks at every top-level window of the process, including ones opened by pages. Only the list
  // is freed, not the windows.
  GList* toplevels = gtk_window_list_toplevels();
  bool active = false;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    active = active || gtk_window_is_active(GTK_WINDOW(item->data)) != FALSE;
  }
  g_list_free(toplevels);
  return active;
}

// Queued work keeps only a weak reference: the window may be gone when it runs.
struct QueuedWork {
  std::weak_ptr<GtkAppWindow> window;
  // A plain function pointer, so only lambdas without captures can be queued.
  void (*run)(GtkAppWindow&);
};

// Takes ownership of the heap-allocated work, so it is deleted whether or not the window still
// exists. G_SOURCE_REMOVE makes each item run once.
gboolean run_queued_work(gpointer data) {
  std::unique_ptr<QueuedWork> work(static_cast<QueuedWork*>(data));
  if (auto window = work->window.lock()) work->run(*window);
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkAppWindow::GtkAppWindow(std::string label, std::weak_ptr<GtkApp> app, bool has_own_view)
    : Window(std::move(label)), app_(std::move(app)), has_own_view_(has_own_view) {}

// Signals are disconnected before the widget is destroyed. So on_destroy does not run here, and a
// window freed this way sends no destroyed event and does not unregister itself.
GtkAppWindow::~GtkAppWindow() {
  if (window_ != nullptr) {
    disconnect_signals();
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// An icon in the attributes overrides the default. It is checked before any widget is made, so a
// bad icon leaves no window behind. All sizes here are logical pixels.
Status GtkAppWindow::build(const WindowAttributes& attributes, const std::optional<Icon>& default_icon) {
  const std::optional<Icon>& icon = attributes.icon ? attributes.icon : default_icon;
  if (icon) {
    if (auto valid = check_icon(*icon); !valid) return valid;
  }
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, attributes.title.c_str());
  gtk_window_set_default_size(window_, logical_pixels(attributes.inner_size.width),
                              logical_pixels(attributes.inner_size.height));
  if (attributes.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = logical_pixels(attributes.min_inner_size->width);
    geometry.min_height = logical_pixels(attributes.min_inner_size->height);
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (!attributes.resizable) {
    // A fixed size: the window manager gets min = max = the requested size.
    GdkGeometry geometry{};
    geometry.min_width = geometry.max_width = logical_pixels(attributes.inner_size.width);
    geometry.min_height = geometry.max_height = logical_pixels(attributes.inner_size.height);
    gtk_window_set_geometry_hints(window_, nullptr, &geometry,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_resizable(window_, FALSE);
  }
  gtk_window_set_decorated(window_, attributes.decorations ? TRUE : FALSE);
  transparent_ = attributes.transparent;
  if (transparent_) make_transparent(window_);
  always_on_top_ = attributes.always_on_top;
  gtk_window_set_keep_above(window_, always_on_top_ ? TRUE : FALSE);
  // The one flag hides the window from both the taskbar and the pager.
  gtk_window_set_skip_taskbar_hint(window_, attributes.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(window_, attributes.skip_taskbar ? TRUE : FALSE);
  if (icon) apply_icon(*icon);
  if (!has_own_view_) {
    // A layout, unlike a fixed container, does not make its children's
    // sizes the window's minimum size, so the window stays shrinkable.
    layout_ = GTK_LAYOUT(gtk_layout_new(nullptr, nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(layout_));
    gtk_widget_show(GTK_WIDGET(layout_));
  }
  // Centred on the primary monitor using the size GTK reports before the window is shown.
  if (attributes.centered) place_centered(nullptr);
  // Showing waits for finish_build, so start-up work can be held before any window appears.
  show_when_built_ = attributes.visible;
  settings_ = gtk_widget_get_settings(GTK_WIDGET(window_));
  last_theme_ = current_theme(settings_);
  // File drops arrive as a URI list with the copy action; GTK_DEST_DEFAULT_ALL leaves the drop
  // protocol to GTK.
  const GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, drop_uri_list};
  gtk_drag_dest_set(GTK_WIDGET(window_), GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
  connect_signals();
  return {};
}

// The own view becomes the window's only child. Windows built without an own view already hold the
// layout instead.
void GtkAppWindow::hold_own_view(GtkWidget* view) {
  gtk_container_add(GTK_CONTAINER(window_), view);
  gtk_widget_show(view);
}

// Gives the keys to this view unless the window has had the focus and something in it already
// holds them, so a later view does not take them from the user.
void GtkAppWindow::offer_keys_to(GtkWidget* view) {
  if (window_ == nullptr) return;
  // Left to itself GTK gives the keys at the first show to the view placed
  // highest, whichever was added last.
  if (had_focus_ && gtk_window_get_focus(window_) != nullptr) return;
  gtk_window_set_focus(window_, view);
}

// std::exchange clears the flag, so a second call does not show the window again.
void GtkAppWindow::finish_build() {
  if (std::exchange(show_when_built_, false)) gtk_widget_show(GTK_WIDGET(window_));
}

// 8-bit RGBA with alpha; each row is width × 4 bytes, so a 32×32 icon has a stride of 128.
void GtkAppWindow::apply_icon(const Icon& icon) {
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
}

// The masks make sure configure, focus and button events are delivered. The theme signals connect
// to the GtkSettings object, so disconnect_signals removes them there as well, matched by this
// pointer.
void GtkAppWindow::connect_signals() {
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_widget_add_events(widget, GDK_STRUCTURE_MASK | GDK_FOCUS_CHANGE_MASK | GDK_BUTTON_PRESS_MASK |
                                    GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure_event), this);
  g_signal_connect(widget, "map-event", G_CALLBACK(on_map_event), this);
  g_signal_connect(widget, "unmap-event", G_CALLBACK(on_unmap_event), this);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale_factor_notify), this);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(widget, "focus-in-event", G_CALLBACK(on_focus_in_event), this);
  g_signal_connect(widget, "focus-out-event", G_CALLBACK(on_focus_out_event), this);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state_event), this);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(on_button_press_event), this);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(on_motion_notify_event), this);
  g_signal_connect(widget, "button-release-event", G_CALLBACK(on_button_release_event), this);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_notify), this);
  g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(on_theme_notify), this);
}

// settings_ is checked because build sets it after the window itself.
void GtkAppWindow::disconnect_signals() {
  g_signal_handlers_disconnect_by_data(window_, this);
  if (settings_ != nullptr) g_signal_handlers_disconnect_by_data(settings_, this);
}

// Never below 1, and 1 once the window is destroyed, so the conversions never multiply by zero.
int GtkAppWindow::scale() const {
  return window_ == nullptr ? 1 : std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

Error GtkAppWindow::gone() const { return make_error("the window `" + label() + "` has been destroyed"); }

Status GtkAppWindow::check_alive() const {
  if (window_ == nullptr) return gone();
  return {};
}

// Handlers added while emit runs take part only from the next event.
void GtkAppWindow::emit(const WindowEvent& event) {
  // Handlers may add handlers while they run.
  const auto handlers = handlers_;
  for (const auto& handler : handlers) handler(event);
}

// Gives a value only on an X11 display. Realising creates the native window first, so a window not
// yet shown can still have an id.
std::optional<std::uint64_t> GtkAppWindow::x11_id(bool realize) {
  if (window_ == nullptr || !is_x11_display(gtk_widget_get_display(GTK_WIDGET(window_)))) return std::nullopt;
  if (realize) gtk_widget_realize(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return std::nullopt;
  return x11_window_id(gdk_window);
}

// Tries the monitor holding the window, then the primary monitor, then the first one. This covers
// windows not yet realised or not on any monitor.
GdkMonitor* GtkAppWindow::current_monitor() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_)); gdk_window != nullptr) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window)) return monitor;
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_monitor(display, 0);
}

// Centres in the work area. For example, area (0, 0, 1920×1040) and a window of 800×600 give (560,
// 220). When no monitor is found, GTK's own centring is used instead.
void GtkAppWindow::place_centered(GdkMonitor* monitor) {
  if (monitor == nullptr) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    return;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  gtk_window_move(window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

Status GtkAppWindow::center_impl() {
  return run_on_main([&]() -> Status {
    if (auto alive = check_alive(); !alive) return alive;
    place_centered(current_monitor());
    return {};
  });
}

// An X11 handle when one exists; otherwise the handle only names the type of the GDK display.
Result<NativeWindowHandle> GtkAppWindow::native_handle_impl() {
  return run_on_main([&]() -> Result<NativeWindowHandle> {
    if (window_ == nullptr) return gone();
    if (const auto xid = x11_id()) return NativeWindowHandle{X11WindowHandle{*xid}};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    return NativeWindowHandle{OtherWindowHandle{G_OBJECT_TYPE_NAME(display)}};
  });
}

// GTK's logical size multiplied by the scale factor.
Result<PhysicalSize> GtkAppWindow::inner_size_impl() {
  return run_on_main([&]() -> Result<PhysicalSize> {
    if (window_ == nullptr) return gone();
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    return to_physical(width, height, scale());
  });
}

// Until the window is mapped there are no frame extents, so the inner size is returned. Once
// mapped, the frame includes the decorations.
Result<PhysicalSize> GtkAppWindow::outer_size_impl() {
  return run_on_main([&]() -> Result<PhysicalSize> {
    if (window_ == nullptr) return gone();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
      int width = 0, height = 0;
      gtk_window_get_size(window_, &width, &height);
      return to_physical(width, height, scale());
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return to_physical(frame.width, frame.height, scale());
  });
}

// Once mapped, the client area's origin on screen; before that, the position GTK holds for the
// window.
Result<PhysicalPosition> GtkAppWindow::inner_position_impl() {
  return run_on_main([&]() -> Result<PhysicalPosition> {
    if (window_ == nullptr) return gone();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    int x = 0, y = 0;
    if (gdk_window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
      gdk_window_get_origin(gdk_window, &x, &y);
    } else {
      gtk_window_get_position(window_, &x, &y);
    }
    return physical_position(x, y, scale());
  });
}

// Unmapped windows fall back to GTK's position; mapped ones report the frame's corner, including
// decorations.
Result<PhysicalPosition> GtkAppWindow::outer_position_impl() {
  return run_on_main([&]() -> Result<PhysicalPosition> {
    if (window_ == nullptr) return gone();
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk_window == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
      int x = 0, y = 0;
      gtk_window_get_position(window_, &x, &y);
      return physical_position(x, y, scale());
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    return physical_position(frame.x, frame.y, scale());
  });
}

Result<double> GtkAppWindow::scale_factor_impl() {
  return run_on_main([&]() -> Result<double> {
    if (window_ == nullptr) return gone();
    return static_cast<double>(scale());
  });
}

// False while the window has no GdkWindow.
bool GtkAppWindow::gdk_maximized() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

// maximized uses the pending request while there is one, since the GDK state changes only when the
// window manager answers. maximizable follows resizable, and minimizable is always true.
Result<WindowState> GtkAppWindow::state_impl() {
  return run_on_main([&]() -> Result<WindowState> {
    if (window_ == nullptr) return gone();
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    const GdkWindowState gdk_state =
        gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
    WindowState state;
    state.fullscreen = (gdk_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    state.minimized = (gdk_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.maximized = requested_maximized_.value_or(gdk_maximized());
    state.focused = gtk_window_is_active(window_) != FALSE;
    state.decorated = gtk_window_get_decorated(window_) != FALSE;
    state.resizable = gtk_window_get_resizable(window_) != FALSE;
    state.maximizable = state.resizable;
    state.minimizable = true;
    state.closable = gtk_window_get_deletable(window_) != FALSE;
    state.visible = gtk_widget_get_visible(widget) != FALSE;
    state.enabled = gtk_widget_get_sensitive(widget) != FALSE;
    state.always_on_top = always_on_top_;
    return state;
  });
}

Result<std::string> GtkAppWindow::title_impl() {
  return run_on_main([&]() -> Result<std::string> {
    if (window_ == nullptr) return gone();
    const gchar* title = gtk_window_get_title(window_);
    return std::string(title != nullptr ? title : "");
  });
}

Result<std::string> GtkAppWindow::theme_impl() {
  return run_on_main([&]() -> Result<std::string> {
    if (window_ == nullptr) return gone();
    return current_theme(settings_);
  });
}

Status GtkAppWindow::show_impl() {
  return run_on_main([&]() -> Status {
    if (auto alive = check_alive(); !alive) return alive;
    // A shown window stays as the user left it: minimised stays minimised.
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
  });
}

Status GtkAppWindow::set_focus_impl() {
  return run_on_main([&]() -> Status {
    if (auto alive = check_alive(); !alive) return alive;
    // The first focus after the window is shown presents it. Later ones never
    // undo a minimise and never take the focus from another application: the
    // focus only moves between this application's own windows.
    const bool first = !presented_;
    if (!first && (iconified() || !application_is_active())) return {};
    // presented_ is set only if the window is visible, so presenting a hidden window still counts
    // as the first focus once it is shown.
    presented_ = gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
    gtk_window_present_with_time(window_, gtk_get_current_event_time());
    return {};
  });
}

bool GtkAppWindow::iconified() const {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Status GtkAppWindow::minimize_impl() {
  return run_on_main([&]() -> Status {
    if (auto alive = check_alive(); !alive) return alive;
    gtk_window_iconify(window_);
    return {};
  });
}

// Recording the request lets is_maximized and state answer true before the window manager
// confirms; on_window_state_event clears it.
Status GtkAppWindow::maximize_impl() {
  return run_on_main([&]() -> Status {
    if (auto alive = check_alive(); !alive) return alive;
    requested_maximized_ = true;
    gtk_window_maximize(window_);
    return {};
  });
}

Status GtkAppWindow::unmaximize_impl() {
  return run_on_main([&]() -> Status {
    if (auto alive = check_alive(); !alive) return alive;
    requested_maximized_ = false;
    gtk_window_unmaximize(window_);
    return {};
  });
}

Result<bool> GtkAppWindow::is_maximized_impl() {
  return run_on_main([&]() -> Result<bool> {
    if (window_ == nullptr) return gone();
    return requested_maximized_.value_or(gdk_maximized());
  });
}

// Done from an idle callback rather than inside the caller's stack. The weak reference makes it do
// nothing if the window is gone by then.
Status GtkAppWindow::request_close_impl() {
  return run_on_main([&]() -> Status {
    if (auto alive = check_alive(); !alive) return alive;
    g_idle_add(run_queued_work,
               new QueuedWork{weak_from_this(), [](GtkAppWindow& window) { window.close_now(); }});
    return {};
  });
}

// Sends close_requested, as the close button does, and then destroys the window. window_ is
// checked again because a handler may already have destroyed it.
void GtkAppWindow::close_now() {
  if (window_ == nullptr) return;
  WindowEvent event;
  event.kind = WindowEventKind::close_requested;
  emit(event);
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

// Deferred like closing; arm_move then decides from the current press state.
Status GtkAppWindow::start_dragging_impl() {
  return run_on_main([&]() -> Status {
    if (auto alive = check_alive(); !alive) return alive;
    g_idle_add(run_queued_work,
               new QueuedWork{weak_from_this(), [](GtkAppWindow& window) { window.arm_move(); }});
    return {};
  });
}

void GtkAppWindow::arm_move() {
  // The command comes from the page some time after the press: a click that
  // is already over moves nothing, a pointer already away moves at once.
  if (window_ == nullptr || !press_held_) return;
  move_armed_ = true;
  if (past_drag_threshold()) begin_move();
}

// The threshold comes from GTK's drag setting and is checked per axis in logical root coordinates.
// With a threshold of 8, a pointer 9 pixels right of the press is past it; one 8 pixels away is
// not.
bool GtkAppWindow::past_drag_threshold() const {
  gint threshold = 0;
  g_object_get(settings_, "gtk-dnd-drag-threshold", &threshold, nullptr);
  return std::abs(pointer_.x_root - last_press_.x_root) > threshold ||
         std::abs(pointer_.y_root - last_press_.y_root) > threshold;
}

void GtkAppWindow::begin_move() {
  move_armed_ = false;
  press_held_ = false;  // the window manager's grab takes the release
  // From the press's point, so the window keeps the place under the pointer
  // that was grabbed instead of lagging behind by the threshold.
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.x_root,
                             last_press_.y_root, pointer_.time);
}

// Empty handlers are ignored. The call waits, so the handler is in place before it returns.
void GtkAppWindow::on_window_event_impl(WindowEventHandler handler) {
  if (!handler) return;
  run_on_main_and_wait([&] { handlers_.push_back(std::move(handler)); });
}

// Every press is recorded, other buttons too, so later motion and the matching release follow it.
// A resize starts only for the primary button on a frameless, resizable, unmaximised window,
// within 5 pixels of an edge measured from the window's origin. Only then does it return true.
bool GtkAppWindow::handle_view_button_press(const GdkEventButton* event) {
  if (window_ == nullptr || event->type != GDK_BUTTON_PRESS) return false;
  last_press_ = ButtonPress{event->button, logical_pixels(event->x_root), logical_pixels(event->y_root)};
  pointer_ = PointerPoint{last_press_.x_root, last_press_.y_root, event->time};
  press_held_ = true;
  move_armed_ = false;
  if (event->button != GDK_BUTTON_PRIMARY || gtk_window_get_decorated(window_) ||
      !gtk_window_get_resizable(window_) || gdk_maximized()) {
    return false;
  }
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return false;
  int origin_x = 0, origin_y = 0, width = 0, height = 0;
  gdk_window_get_origin(gdk_window, &origin_x, &origin_y);
  gtk_window_get_size(window_, &width, &height);
  const auto edge = edge_at(logical_pixels(event->x_root) - origin_x,
                            logical_pixels(event->y_root) - origin_y, width, height);
  if (!edge) return false;
  press_held_ = false;  // the window manager's grab takes the release
  gtk_window_begin_resize_drag(window_, *edge, static_cast<gint>(event->button), last_press_.x_root,
                               last_press_.y_root, event->time);
  return true;
}

// The pointer is tracked only while a press is held. An armed move starts as soon as the pointer
// passes the threshold.
void GtkAppWindow::handle_view_motion(const GdkEventMotion* event) {
  if (window_ == nullptr || !press_held_) return;
  pointer_ = PointerPoint{logical_pixels(event->x_root), logical_pixels(event->y_root), event->time};
  if (move_armed_ && past_drag_threshold()) begin_move();
}

// A release of any other button leaves the held press as it is.
void GtkAppWindow::handle_view_button_release(const GdkEventButton* event) {
  if (event->button != last_press_.button) return;
  press_held_ = false;
  move_armed_ = false;
}

void GtkAppWindow::set_rounded_corners(bool rounded) {
  rounded_ = rounded;
  apply_shape();
}

void GtkAppWindow::apply_shape() {
  if (window_ == nullptr) return;
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  apply_shape(width, height);
}

// Takes the size as an argument because on_configure_event passes the new size before GTK has
// stored it.
void GtkAppWindow::apply_shape(int width, int height) {
  if (window_ == nullptr) return;
  // Maximised or full screen, the window meets the screen's edges: square,
  // as the desktop draws its own windows there.
  if (!rounded_ || fills_screen_) {
    gtk_widget_shape_combine_region(GTK_WIDGET(window_), nullptr);
  } else {
    cairo_region_t* region = rounded_region(width, height, rounded_corner_radius);
    gtk_widget_shape_combine_region(GTK_WIDGET(window_), region);
    cairo_region_destroy(region);
  }
  // Seen by the server now, not whenever the loop next flushes.
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
}

// resized is sent only when the size changes. moved is sent on the first configure and then
// whenever the position changes. The shared pointer keeps the window alive through handlers that
// may drop it.
gboolean GtkAppWindow::on_configure_event(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const auto keep = window->shared_from_this();
  if (event->width != window->last_width_ || event->height != window->last_height_) {
    window->last_width_ = event->width;
    window->last_height_ = event->height;
    // The window's own size is not updated until GTK has handled the event.
    if (window->rounded_) window->apply_shape(event->width, event->height);
    WindowEvent resized;
    resized.kind = WindowEventKind::resized;
    resized.size = to_physical(event->width, event->height, window->scale());
    window->emit(resized);
  }
  if (window->window_ != nullptr) {
    int x = 0, y = 0;
    gtk_window_get_position(window->window_, &x, &y);
    if (!window->has_position_ || x != window->last_x_ || y != window->last_y_) {
      window->has_position_ = true;
      window->last_x_ = x;
      window->last_y_ = y;
      WindowEvent moved;
      moved.kind = WindowEventKind::moved;
      moved.position = physical_position(x, y, window->scale());
      window->emit(moved);
    }
  }
  return FALSE;
}

// Tracks what the server has mapped, apart from GTK's visible flag.
gboolean GtkAppWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkAppWindow*>(self)->mapped_by_server_ = true;
  return FALSE;
}

gboolean GtkAppWindow::on_unmap_event(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkAppWindow*>(self)->mapped_by_server_ = false;
  return FALSE;
}

void GtkAppWindow::on_scale_factor_notify(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const auto keep = window->shared_from_this();
  WindowEvent event;
  event.kind = WindowEventKind::scale_factor_changed;
  event.scale_factor = static_cast<double>(window->scale());
  window->emit(event);
}

gboolean GtkAppWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const auto keep = window->shared_from_this();
  WindowEvent event;
  event.kind = WindowEventKind::close_requested;
  window->emit(event);
  return FALSE;  // never vetoed: GTK goes on to destroy the window
}

// Signals are disconnected and the pointers cleared first, so handlers of the destroyed event
// already see a dead window. Then the app drops the window, while the local shared pointer keeps
// the object alive until this returns.
void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const auto keep = window->shared_from_this();
  window->disconnect_signals();
  window->window_ = nullptr;
  window->layout_ = nullptr;
  WindowEvent event;
  event.kind = WindowEventKind::destroyed;
  window->emit(event);
  if (auto app = window->app_.lock()) app->unregister_window(*window);
}

gboolean GtkAppWindow::on_focus_in_event(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const auto keep = window->shared_from_this();
  WindowEvent event;
  // offer_keys_to reads this.
  window->had_focus_ = true;
  event.kind = WindowEventKind::focus_changed;
  event.focused = true;
  window->emit(event);
  return FALSE;
}

gboolean GtkAppWindow::on_focus_out_event(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const auto keep = window->shared_from_this();
  WindowEvent event;
  event.kind = WindowEventKind::focus_changed;
  event.focused = false;
  window->emit(event);
  return FALSE;
}

// The request is cleared once the real state matches it, and kept while they differ. A change in
// filling the screen, whether maximised or full screen, reshapes rounded windows.
gboolean GtkAppWindow::on_window_state_event(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (window->requested_maximized_ == maximized) window->requested_maximized_.reset();
  const bool fills_screen =
      (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  if (fills_screen != window->fills_screen_) {
    window->fills_screen_ = fills_screen;
    if (window->rounded_) window->apply_shape();
  }
  return FALSE;
}

// Presses on the window itself share the view path, including edge resizes.
gboolean GtkAppWindow::on_button_press_event(GtkWidget*, GdkEventButton* event, gpointer self) {
  return static_cast<GtkAppWindow*>(self)->handle_view_button_press(event) ? TRUE : FALSE;
}

gboolean GtkAppWindow::on_motion_notify_event(GtkWidget*, GdkEventMotion* event, gpointer self) {
  static_cast<GtkAppWindow*>(self)->handle_view_motion(event);
  return FALSE;
}

gboolean GtkAppWindow::on_button_release_event(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<GtkAppWindow*>(self)->handle_view_button_release(event);
  return FALSE;
}

// Both theme notifications land here. An event is sent only when the light or dark result changes,
// so moving between two dark themes sends nothing.
void GtkAppWindow::on_theme_notify(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkAppWindow*>(self);
  const auto keep = window->shared_from_this();
  std::string theme = current_theme(window->settings_);
  if (theme == window->last_theme_) return;
  window->last_theme_ = theme;
  WindowEvent event;
  event.kind = WindowEventKind::theme_changed;
  event.theme = std::move(theme);
  window->emit(event);
}

// Each URI becomes a local file name where it converts; otherwise the URI text itself is kept. All
// dropped items go out in a single event.
void GtkAppWindow::on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data,
                                         guint info, guint, gpointer self) {
  if (info != drop_uri_list) return;
  auto* window = static_cast<GtkAppWindow*>(self);
  const auto keep = window->shared_from_this();
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return;
  WindowEvent event;
  event.kind = WindowEventKind::file_drop;
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    event.paths.emplace_back(path != nullptr ? path : *uri);
    g_free(path);
  }
  g_strfreev(uris);
  window->emit(event);
}

}  // namespace platform::gtk
