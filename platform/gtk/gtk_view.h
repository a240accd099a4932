#pragma once
// A WebKitWebView: the own view of a window, or a child view placed in a
// window's layout at physical bounds.

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/core/app.h"
#include "platform/core/view.h"
#include "platform/gtk/engine_defaults.h"

namespace platform::gtk {

class GtkApp;
class GtkAppWindow;

class GtkAppView final : public View, public std::enable_shared_from_this<GtkAppView> {
 public:
  GtkAppView(std::string label, std::shared_ptr<GtkAppWindow> window, std::weak_ptr<GtkApp> app, bool child,
             PageLoadHandler on_page_load);
  ~GtkAppView() override;

  enum class Acceleration { engine_default, off };

  // Creates the widget in the web context; the caller then places it.
  // `related`, when given, is a view whose web process this one shares.
  // The acceleration goes into the settings the view is made with: switched
  // off only later, it still leaves a web process shared with a related view
  // running its GL compositor.
  void build(WebKitWebContext* context, bool transparent_background, Acceleration acceleration,
             WebKitWebView* related = nullptr, const EngineDefaultOptions& engine_defaults = {});
  // Puts a child view into its window's layout at the bounds set so far;
  // until then the bounds are only kept.
  void place_in(GtkLayout* layout);

  WebKitWebView* widget() const { return view_; }
  std::shared_ptr<GtkAppWindow> window() const { return window_.lock(); }
  std::uint64_t page_id() const { return page_id_; }
  bool child() const { return child_; }
  // Counts up in the order views are made (on the main thread).
  std::uint64_t creation_order() const { return creation_order_; }
  bool destroyed() const { return view_ == nullptr; }

 protected:
  Status set_position_impl(PhysicalPosition position) override;
  Status set_size_impl(PhysicalSize size) override;
  Result<PhysicalPosition> position_impl() override;
  Result<PhysicalSize> size_impl() override;
  Result<url::Url> current_url_impl() override;
  Status eval_impl(std::string_view script) override;

 private:
  Status check_alive() const;
  Status check_child() const;
  int scale() const;

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_button_press_event(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_motion_notify_event(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean on_button_release_event(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  std::weak_ptr<GtkAppWindow> window_;
  std::weak_ptr<GtkApp> app_;
  bool child_;
  std::uint64_t creation_order_;
  PageLoadHandler on_page_load_;
  WebKitWebView* view_ = nullptr;  // owned by its container; null once destroyed
  std::uint64_t page_id_ = 0;
  bool placed_ = false;
  // Logical bounds within the window's layout.
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

}  // namespace platform::gtk
