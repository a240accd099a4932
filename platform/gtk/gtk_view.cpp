/*
 * Wraps one WebKitWebView for the app. build makes the widget, either in the shared web context or
 * next to a related view, and connects its load, pointer and destroy signals; place_in later puts
 * a child view into its window's layout. Every getter and setter runs on the main thread through
 * run_on_main and first checks that the widget still exists. Bounds are kept in logical pixels and
 * converted with a scale factor, which comes from the window until the view is placed. Pointer
 * events go to the owning window so it can resize or move itself. On destroy the widget pointer is
 * cleared and the view unregisters from the app, so later calls fail with the "destroyed" error.
 */
#include "platform/gtk/gtk_view.h"

#include <cmath>

#include "platform/gtk/engine_defaults.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/main_thread.h"

namespace platform::gtk {

namespace {

// Divides, then rounds to the nearest whole number, with halves rounded away from zero: physical
// 301 at scale 2 gives lround(150.5) = 151.
int to_logical(double physical, int scale) { return static_cast<int>(std::lround(physical / scale)); }

// A null URI, or one that url::parse rejects, yields no value rather than an error, so each caller
// decides what a missing address means.
std::optional<url::Url> parse_address(const gchar* uri) {
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::parse(uri);
  if (auto* address = std::get_if<url::Url>(&parsed)) return std::move(*address);
  return std::nullopt;
}

// A function-local counter: the first view gets 1 and each later one gets the next number. It has
// no locking; it depends on views being made on the main thread.
std::uint64_t next_creation_order() {
  static std::uint64_t made = 0;
  return ++made;
}

}  // namespace

// The view takes its window's label now. It holds only weak references to the window and the app,
// so it never keeps either of them alive.
GtkAppView::GtkAppView(std::string label, std::shared_ptr<GtkAppWindow> window, std::weak_ptr<GtkApp> app,
                       bool child, PageLoadHandler on_page_load)
    : View(std::move(label), window->label()),
      window_(window),
      app_(std::move(app)),
      child_(child),
      creation_order_(next_creation_order()),
      on_page_load_(std::move(on_page_load)) {}

// The handlers were connected with this as user data, so they are removed before the object is
// freed.
GtkAppView::~GtkAppView() {
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
}

void GtkAppView::build(WebKitWebContext* context, bool transparent_background, Acceleration acceleration,
                       WebKitWebView* related, const EngineDefaultOptions& engine_defaults) {
  // Each view gets fresh settings. The local reference is adopted, so it is released when build
  // returns.
  const auto settings = GObjectRef<WebKitSettings>::adopt(webkit_settings_new());
  if (acceleration == Acceleration::off)
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A related view supplies the web process and so the context. The context is passed explicitly
  // only when there is no related view.
  view_ = related != nullptr ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                            "settings", settings.get(), nullptr))
                             : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                            "settings", settings.get(), nullptr));
  // Read once here and never reset, so page_id() still answers after the widget is destroyed.
  page_id_ = webkit_web_view_get_page_id(view_);
  if (transparent_background) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  // Without these masks the widget would not deliver the press, drag-motion and release events
  // that the handlers below pass on to the window.
  gtk_widget_add_events(GTK_WIDGET(view_),
                        GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press_event), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion_notify_event), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release_event), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_destroy), this);
  attach_engine_defaults(view_, engine_defaults);
}

// Does nothing a second time, or once the view is destroyed. The position stored by set_position
// before placement is applied here; the size request was already set on the widget.
void GtkAppView::place_in(GtkLayout* layout) {
  if (view_ == nullptr || placed_) return;
  placed_ = true;
  gtk_layout_put(layout, GTK_WIDGET(view_), x_, y_);
  gtk_widget_show(GTK_WIDGET(view_));
}

// Before placement the window's factor is used. After placement the widget's own factor is used,
// never below 1, and a destroyed view reports 1.
int GtkAppView::scale() const {
  if (!placed_) {
    if (auto window = window_.lock()) return window->scale();
  }
  return view_ == nullptr ? 1 : std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(view_)));
}

Status GtkAppView::check_alive() const {
  if (view_ == nullptr) return make_error("the view `" + label() + "` has been destroyed");
  return {};
}

Status GtkAppView::check_child() const {
  if (auto alive = check_alive(); !alive) return alive;
  if (!child_) return make_error("the view `" + label() + "` fills its window and cannot be placed");
  return {};
}

// check_child rejects views that fill their window. Example: x = 200 at scale 2 is stored as 100.
// The view moves in the layout only once placed; until then place_in uses the stored value.
Status GtkAppView::set_position_impl(PhysicalPosition position) {
  return run_on_main([&]() -> Status {
    if (auto placeable = check_child(); !placeable) return placeable;
    auto window = window_.lock();
    if (!window || window->layout() == nullptr)
      return make_error("the window `" + window_label() + "` has been destroyed");
    x_ = to_logical(position.x, scale());
    y_ = to_logical(position.y, scale());
    if (placed_) gtk_layout_move(window->layout(), GTK_WIDGET(view_), x_, y_);
    return {};
  });
}

// The size request is set on the widget at once, even before placement, because the widget already
// exists.
Status GtkAppView::set_size_impl(PhysicalSize size) {
  return run_on_main([&]() -> Status {
    if (auto placeable = check_child(); !placeable) return placeable;
    width_ = to_logical(size.width, scale());
    height_ = to_logical(size.height, scale());
    gtk_widget_set_size_request(GTK_WIDGET(view_), width_, height_);
    return {};
  });
}

// Multiplies the stored logical position by the current scale, so a position of 301 set at scale 2
// reads back as 151 × 2 = 302.
Result<PhysicalPosition> GtkAppView::position_impl() {
  return run_on_main([&]() -> Result<PhysicalPosition> {
    if (auto alive = check_alive(); !alive) return alive.error();
    return PhysicalPosition{x_ * scale(), y_ * scale()};
  });
}

// A view that fills its window reports the allocation GTK gave it; a child view reports the size
// it asked for. Negative products are clamped to 0 before the unsigned cast.
Result<PhysicalSize> GtkAppView::size_impl() {
  return run_on_main([&]() -> Result<PhysicalSize> {
    if (auto alive = check_alive(); !alive) return alive.error();
    int width = width_, height = height_;
    if (!child_) {
      GtkAllocation allocation{};
      gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
      width = allocation.width;
      height = allocation.height;
    }
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale())),
                        static_cast<std::uint32_t>(std::max(0, height * scale()))};
  });
}

// An error when the view has no URI yet or its URI does not parse.
Result<url::Url> GtkAppView::current_url_impl() {
  return run_on_main([&]() -> Result<url::Url> {
    if (auto alive = check_alive(); !alive) return alive.error();
    const gchar* uri = webkit_web_view_get_uri(view_);
    if (auto address = parse_address(uri)) return std::move(*address);
    return make_error("the view `" + label() + "` has no valid current address");
  });
}

// No callback is passed, so neither the result nor a script error comes back. Success only means
// the script was handed to the engine.
Status GtkAppView::eval_impl(std::string_view script) {
  return run_on_main([&]() -> Status {
    if (auto alive = check_alive(); !alive) return alive;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

// Only two events are passed on: committed becomes started and finished becomes finished. Nothing
// is reported when there is no handler, the app is gone, the view is no longer registered, or the
// URI is missing or unparseable.
void GtkAppView::on_load_changed(WebKitWebView* widget, WebKitLoadEvent event, gpointer self) {
  auto* view = static_cast<GtkAppView*>(self);
  if (!view->on_page_load_) return;
  PageLoadStage stage{};
  if (event == WEBKIT_LOAD_COMMITTED) {
    stage = PageLoadStage::started;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    stage = PageLoadStage::finished;
  } else {
    return;
  }
  auto app = view->app_.lock();
  if (!app || !app->is_registered(*view)) return;
  auto address = parse_address(webkit_web_view_get_uri(widget));
  if (!address) return;
  // The handler may drop the view; keep both alive until it returns.
  const auto handler = view->on_page_load_;
  handler(view->shared_from_this(), PageLoadPayload{std::move(*address), stage});
}

// Returns TRUE only when the window used the press to start a resize, so the page never sees that
// press.
gboolean GtkAppView::on_button_press_event(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto window = static_cast<GtkAppView*>(self)->window_.lock();
  return window && window->handle_view_button_press(event) ? TRUE : FALSE;
}

// Returns FALSE so the page still gets the motion.
gboolean GtkAppView::on_motion_notify_event(GtkWidget*, GdkEventMotion* event, gpointer self) {
  if (auto window = static_cast<GtkAppView*>(self)->window_.lock()) window->handle_view_motion(event);
  return FALSE;
}

// Returns FALSE so the page still gets the release.
gboolean GtkAppView::on_button_release_event(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (auto window = static_cast<GtkAppView*>(self)->window_.lock()) window->handle_view_button_release(event);
  return FALSE;
}

// The handlers are disconnected and view_ is cleared before unregistering, so destroyed() is
// already true. The local shared pointer keeps the object alive while unregister_view may drop the
// app's last reference to it.
void GtkAppView::on_destroy(GtkWidget*, gpointer self) {
  auto* view = static_cast<GtkAppView*>(self);
  const auto keep = view->shared_from_this();
  g_signal_handlers_disconnect_by_data(view->view_, view);
  view->view_ = nullptr;
  if (auto app = view->app_.lock()) app->unregister_view(*view);
}

}  // namespace platform::gtk
