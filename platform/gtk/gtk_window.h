#pragma once
// A top-level GtkWindow: either holding its own web view, or a fixed-position
// layout for child views.

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/core/window.h"

namespace platform::gtk {

class GtkApp;

class GtkAppWindow final : public Window, public std::enable_shared_from_this<GtkAppWindow> {
 public:
  GtkAppWindow(std::string label, std::weak_ptr<GtkApp> app, bool has_own_view);
  ~GtkAppWindow() override;

  // Creates the widget; the icon is the attribute's or else `default_icon`.
  Status build(const WindowAttributes& attributes, const std::optional<Icon>& default_icon);
  // Puts the window's own view into it (windows created with one).
  void hold_own_view(GtkWidget* view);
  // Shows the window if it was created visible; once.
  void finish_build();

  GtkWindow* widget() const { return window_; }
  GtkLayout* layout() const { return layout_; }
  bool has_own_view() const { return has_own_view_; }
  bool destroyed() const { return window_ == nullptr; }
  bool transparent() const { return transparent_; }
  // Whether the X server has reported the window mapped (GDK marks a shown
  // window mapped before the server has done it).
  bool mapped_by_server() const { return mapped_by_server_; }
  int scale() const;
  // The X11 window id, realizing the window first if asked to; none off
  // X11 or when the window has no native window yet.
  std::optional<std::uint64_t> x11_id(bool realize = true);

  // A view of this window saw a button press: it is remembered for
  // start_dragging, and near the edge of a frameless window it starts a
  // resize. Returns whether the press was used for that.
  bool handle_view_button_press(const GdkEventButton* event);
  // Pointer motion and button releases seen by the window or its views: a
  // pending move begins once the pointer leaves the drag threshold with the
  // button held, and a release first cancels it, so clicks reach the page.
  void handle_view_motion(const GdkEventMotion* event);
  void handle_view_button_release(const GdkEventButton* event);

  void set_rounded_corners(bool rounded);

  // A child view was just placed in the window. Until the window first has
  // the focus the keys go to the view placed last; from then on they stay
  // where the person puts them, and a new view takes them only when no
  // widget of the window has them.
  void offer_keys_to(GtkWidget* view);

 protected:
  Status center_impl() override;
  Result<NativeWindowHandle> native_handle_impl() override;
  Result<PhysicalSize> inner_size_impl() override;
  Result<PhysicalSize> outer_size_impl() override;
  Result<PhysicalPosition> inner_position_impl() override;
  Result<PhysicalPosition> outer_position_impl() override;
  Result<double> scale_factor_impl() override;
  Result<WindowState> state_impl() override;
  Result<std::string> title_impl() override;
  Result<std::string> theme_impl() override;
  Status show_impl() override;
  Status set_focus_impl() override;
  Status minimize_impl() override;
  Status maximize_impl() override;
  Status unmaximize_impl() override;
  Result<bool> is_maximized_impl() override;
  Status request_close_impl() override;
  Status start_dragging_impl() override;
  void on_window_event_impl(WindowEventHandler handler) override;

 private:
  struct ButtonPress {
    guint button = 1;
    int x_root = 0;
    int y_root = 0;
  };
  struct PointerPoint {
    int x_root = 0;
    int y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  };

  Status check_alive() const;
  Error gone() const;
  void emit(const WindowEvent& event);
  void connect_signals();
  void disconnect_signals();
  void apply_icon(const Icon& icon);
  void apply_shape();
  void apply_shape(int width, int height);
  void place_centered(GdkMonitor* monitor);
  GdkMonitor* current_monitor() const;
  bool gdk_maximized() const;
  bool iconified() const;
  void close_now();
  void arm_move();
  bool past_drag_threshold() const;
  void begin_move();

  static gboolean on_configure_event(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean on_map_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_unmap_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_scale_factor_notify(GObject* object, GParamSpec* spec, gpointer self);
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_focus_in_event(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean on_focus_out_event(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean on_window_state_event(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_button_press_event(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_motion_notify_event(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean on_button_release_event(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_theme_notify(GObject* object, GParamSpec* spec, gpointer self);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint info, guint time, gpointer self);

  std::weak_ptr<GtkApp> app_;
  bool has_own_view_;
  GtkWindow* window_ = nullptr;  // owned by GTK; null once destroyed
  GtkLayout* layout_ = nullptr;  // windows without an own view
  GtkSettings* settings_ = nullptr;
  std::vector<WindowEventHandler> handlers_;
  bool transparent_ = false;
  bool always_on_top_ = false;
  bool rounded_ = false;
  bool fills_screen_ = false;  // maximised or full screen: the shape is square
  bool presented_ = false;     // the first focus after being shown has presented it
  bool mapped_by_server_ = false;
  bool had_focus_ = false;  // since then the person may have moved the keys
  bool show_when_built_ = true;
  // What was last asked of the window manager, until it confirms it.
  std::optional<bool> requested_maximized_;
  ButtonPress last_press_;
  bool press_held_ = false;  // the last press's button is still down
  PointerPoint pointer_;     // last seen while that button is down
  bool move_armed_ = false;  // start_dragging waits for the pointer to leave the threshold
  int last_width_ = -1, last_height_ = -1, last_x_ = 0, last_y_ = 0;
  bool has_position_ = false;
  std::string last_theme_;
};

}  // namespace platform::gtk
