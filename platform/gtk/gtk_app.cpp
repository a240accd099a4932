/*
 * The GTK back end of the application: one web context with its website data manager, and
 * registries of windows and views keyed by label. create sets up the data manager, the proxy, the
 * context, downloads and popups before any view exists. build_window and build_view make the
 * widgets, and each view's command channel feeds dispatch_command, which hands requests to the
 * access command road. Registry reads and native queries run on the main thread through
 * run_on_main. Start-up work can be held, so that windows and pages are made but only shown,
 * placed and loaded when release_start_up_work runs.
 */
#include "platform/gtk/gtk_app.h"

#include <algorithm>
#include <cmath>

#include "platform/access/command_road.h"
#include "platform/gtk/browsing_data.h"
#include "platform/gtk/default_opener.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/gtk_view.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/native_status.h"
#include "platform/gtk/page_route.h"
#include "platform/gtk/popup_window.h"
#include "platform/gtk/view_loading.h"
#include "platform/gtk/x11_support.h"

namespace platform::gtk {

namespace {

// The engine version as major.minor.micro, taken from the library at run time and reported in the
// builtin info.
std::string engine_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

access::BuiltinInfo builtin_info(const Context& context) {
  return access::BuiltinInfo{context.config.identifier, engine_version()};
}

// GDK gives logical pixels; multiplying by the integer scale gives physical ones. For example, x
// 100 at scale 2 becomes 200.
PhysicalPosition scaled(int x, int y, int scale) { return PhysicalPosition{x * scale, y * scale}; }

// Negative products are clamped to 0 before the unsigned cast, so a negative size never wraps to a
// huge value.
PhysicalSize scaled_size(int width, int height, int scale) {
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                      static_cast<std::uint32_t>(std::max(0, height * scale))};
}

// The scale is kept at least 1, so a reported 0 never zeroes every value. A monitor without a
// model name is named by its index, for example "monitor 1".
Monitor describe_monitor(GdkMonitor* monitor, int index) {
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle geometry{}, work_area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work_area);
  Monitor described;
  const char* model = gdk_monitor_get_model(monitor);
  described.name = model != nullptr ? model : "monitor " + std::to_string(index);
  described.position = scaled(geometry.x, geometry.y, scale);
  described.size = scaled_size(geometry.width, geometry.height, scale);
  described.work_area_position = scaled(work_area.x, work_area.y, scale);
  described.work_area_size = scaled_size(work_area.width, work_area.height, scale);
  described.scale_factor = static_cast<double>(scale);
  return described;
}

GdkDisplay* display_or_null() { return gdk_display_get_default(); }

Error no_display() { return make_error("no display is open"); }

}  // namespace

GtkApp::GtkApp(AppOptions options)
    : options_(std::move(options)), builtins_(builtin_info(*options_.context)) {}

// The map is moved out first, so unregister_window, reached while the windows are destroyed, finds
// nothing and does not run the last-window callback.
GtkApp::~GtkApp() {
  // Windows hold the views; destroying them unregisters everything.
  auto windows = std::move(windows_);
  windows.clear();
}

// The context and an open display are checked before anything is made. The app is held by a
// shared_ptr from the start, because popups and command channels keep weak references to it and
// self() needs one.
Result<std::shared_ptr<GtkApp>> GtkApp::create(AppOptions options) {
  if (options.context == nullptr) return make_error("the application needs a context");
  if (display_or_null() == nullptr) return no_display();
  mark_main_thread();
  std::shared_ptr<GtkApp> app(new GtkApp(std::move(options)));
  // With no data folder the manager is made without directories of its own.
  app->data_folder_ = browsing_data_folder(app->options_.data_home, app->options_.context->config.identifier);
  if (app->data_folder_) {
    const gchar* folder = app->data_folder_->c_str();
    app->data_manager_ = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", folder, "base-cache-directory", folder, nullptr));
  } else {
    app->data_manager_ =
        GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(nullptr));
  }
  // Starts the network process, which comes up while the web context is
  // made; an http address may be the local origin and must never go out
  // before the proxy is set.
  if (app->options_.page_route != nullptr) {
    WebKitNetworkProxySettings* proxy = app->options_.page_route->proxy_settings();
    webkit_website_data_manager_set_network_proxy_settings(app->data_manager_.get(),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }
  app->web_context_ = GObjectRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(app->data_manager_.get()));
  handle_downloads(app->web_context_.get());
  // Popup requests reach dispatch_command through a weak pointer, so requests arriving after the
  // app is gone are dropped.
  app->popups_ = std::make_shared<PopupWindows>(
      [weak = std::weak_ptr<GtkApp>(app)](const std::weak_ptr<View>& sender, ChannelRequest request) {
        if (auto alive = weak.lock()) alive->dispatch_command(sender, std::move(request));
      },
      app->local_origin());
  return app;
}

// Runs before each view is built. The folder is made or checked every time, and a failure fails
// that view's build; the cookie store is set only once.
Status GtkApp::prepare_data_folder() {
  if (!data_folder_) return {};
  if (auto folder = ensure_folder(*data_folder_); !folder) return folder;
  if (cookies_persisted_) return {};
  // Set only once the folder exists, as the engine would make it on its own,
  // and before the first load, as a cookie store set during one holds it up.
  gchar* cookies = g_build_filename(data_folder_->c_str(), "cookies.sqlite", nullptr);
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(web_context_.get()),
                                               cookies, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_free(cookies);
  cookies_persisted_ = true;
  return {};
}

void GtkApp::load_content(GtkAppView& view, const WebContent& content) {
  // A view without loading state attached loads nothing here.
  if (auto* loading = ViewLoading::of(view.widget())) loading->load(address_of(content));
}

void GtkApp::place_child_view(GtkAppWindow& window, GtkAppView& view) {
  // Skipped while the window has no layout, as for a window holding its own view, or while the
  // view has no widget.
  if (window.layout() == nullptr || view.widget() == nullptr) return;
  view.place_in(window.layout());
  window.offer_keys_to(GTK_WIDGET(view.widget()));
}

void GtkApp::hold_start_up_work() { holding_start_up_work_ = true; }

// Windows are shown and child views placed, then the held pages load, those
// of shown windows first.
void GtkApp::release_start_up_work() {
  // Does its work only once after hold_start_up_work; any other call returns at once.
  if (!holding_start_up_work_) return;
  holding_start_up_work_ = false;
  std::vector<std::shared_ptr<GtkAppWindow>> windows;
  for (const auto& entry : windows_) windows.push_back(entry.second);
  for (const auto& window : windows) window->finish_build();
  std::vector<std::shared_ptr<GtkAppView>> views;
  for (const auto& entry : views_) views.push_back(entry.second);
  // Placed as they were added: the window offers the keys to the last one.
  std::ranges::sort(views, {}, &GtkAppView::creation_order);
  for (const auto& view : views) {
    if (auto window = view->window(); window && view->child()) place_child_view(*window, *view);
  }
  // stable_partition moves views in shown windows to the front and keeps creation order inside
  // each group. For example, views A (hidden window), B (shown) and C (shown) load as B, C, A.
  std::stable_partition(views.begin(), views.end(), [](const std::shared_ptr<GtkAppView>& view) {
    const auto window = view->window();
    return window && window->widget() != nullptr && gtk_widget_get_visible(GTK_WIDGET(window->widget()));
  });
  for (const auto& view : views) {
    // Views destroyed while start-up work was held are skipped.
    if (auto* loading = view->destroyed() ? nullptr : ViewLoading::of(view->widget())) loading->release();
  }
}

// Works only once the app is owned by a shared_ptr, as create arranges.
std::shared_ptr<GtkApp> GtkApp::self() { return std::static_pointer_cast<GtkApp>(shared_from_this()); }

// Registry.

WindowHandle GtkApp::get_window_impl(std::string_view label) {
  // Every registry read runs on the main thread, where the maps are also changed.
  return run_on_main([&]() -> WindowHandle {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second;
  });
}

// A window that has no view of its own is not returned here, even when the label matches.
WindowHandle GtkApp::get_webview_window_impl(std::string_view label) {
  return run_on_main([&]() -> WindowHandle {
    const auto found = windows_.find(label);
    if (found == windows_.end() || !found->second->has_own_view()) return nullptr;
    return found->second;
  });
}

ViewHandle GtkApp::get_view_impl(std::string_view label) {
  return run_on_main([&]() -> ViewHandle {
    const auto found = views_.find(label);
    return found == views_.end() ? nullptr : found->second;
  });
}

std::vector<std::string> GtkApp::window_labels_impl() {
  return run_on_main([&] {
    std::vector<std::string> labels;
    for (const auto& entry : windows_) labels.push_back(entry.first);
    return labels;
  });
}

std::vector<std::string> GtkApp::view_labels_impl() {
  return run_on_main([&] {
    std::vector<std::string> labels;
    for (const auto& entry : views_) labels.push_back(entry.first);
    return labels;
  });
}

// A window whose label now belongs to a different object is ignored. keep holds the object alive
// until return, so the erase cannot destroy the window that called in.
void GtkApp::unregister_window(const GtkAppWindow& window) {
  const auto found = windows_.find(window.label());
  if (found == windows_.end() || found->second.get() != &window) return;
  const auto keep = found->second;
  windows_.erase(found);
  if (!windows_.empty()) return;
  // Popups go with the application's last window; they never keep it running.
  popups_->close_all();
  // Runs only when the map has just become empty.
  if (last_window_destroyed_) last_window_destroyed_();
}

void GtkApp::unregister_view(const GtkAppView& view) {
  // The page route forgets the page even when the view is not, or no longer, registered.
  if (options_.page_route != nullptr) options_.page_route->forget_view(view.page_id());
  const auto found = views_.find(view.label());
  if (found == views_.end() || found->second.get() != &view) return;
  const auto keep = found->second;
  views_.erase(found);
}

bool GtkApp::is_registered(const GtkAppView& view) const {
  const auto found = views_.find(view.label());
  return found != views_.end() && found->second.get() == &view;
}

std::shared_ptr<GtkAppWindow> GtkApp::window_with_xid(std::uint64_t xid) const {
  for (const auto& entry : windows_) {
    // A window nobody asked the handle of cannot be the one meant.
    if (entry.second->x11_id(false) == xid) return entry.second;
  }
  return nullptr;
}

// Creation.

Status GtkApp::check_new_labels(std::string_view window_label,
                                std::optional<std::string_view> view_label) const {
  // Both labels are checked before anything is built. A webview window uses its one label in both
  // maps.
  if (windows_.contains(window_label)) {
    return make_error("a window with the label `" + std::string(window_label) + "` already exists");
  }
  if (view_label && views_.contains(*view_label)) {
    return make_error("a view with the label `" + std::string(*view_label) + "` already exists");
  }
  return {};
}

Result<std::shared_ptr<GtkAppWindow>> GtkApp::build_window(std::string_view label,
                                                           const WindowAttributes& attributes,
                                                           bool has_own_view) {
  auto window = std::make_shared<GtkAppWindow>(std::string(label), self(), has_own_view);
  if (auto built = window->build(attributes, options_.context->default_window_icon); !built)
    return built.error();
  return window;
}

std::string GtkApp::local_origin() const { return "http://" + options_.context->config.local_page_host; }

std::string GtkApp::address_of(const WebContent& content) const {
  if (const auto* page = std::get_if<PackagedPage>(&content)) return local_origin() + "/" + page->file_name;
  return std::get<url::Url>(content).href();
}

// The start origin is the local origin for packaged pages, otherwise the URL's origin. The page
// route records it for each page.
std::string GtkApp::start_origin_of(const WebContent& content) const {
  if (std::holds_alternative<PackagedPage>(content)) return local_origin();
  return std::get<url::Url>(content).origin();
}

Result<std::shared_ptr<GtkAppView>> GtkApp::build_view(std::string_view label,
                                                       const std::shared_ptr<GtkAppWindow>& window,
                                                       bool child, const WebContent& content,
                                                       PageLoadHandler on_page_load) {
  // The data folder and cookie store are prepared before the view exists, so its first load uses
  // them.
  if (auto folder = prepare_data_folder(); !folder) return folder.error();
  auto view =
      std::make_shared<GtkAppView>(std::string(label), window, self(), child, std::move(on_page_load));
  const bool packaged = std::holds_alternative<PackagedPage>(content);
  // Packaged pages share one related view: the first packaged view, while it is still alive. A
  // later packaged view is built related to it, and its loading state is passed to
  // ViewLoading::attach.
  const auto related_view = packaged ? packaged_page_view_.lock() : nullptr;
  WebKitWebView* related = related_view ? related_view->widget() : nullptr;
  // Transparency applies only to a window's own view, never to child views. Packaged pages get
  // acceleration off and no reload keys.
  view->build(web_context_.get(), window->transparent() && !child,
              packaged ? GtkAppView::Acceleration::off : GtkAppView::Acceleration::engine_default, related,
              EngineDefaultOptions{.reloadable = !packaged});
  if (packaged && related == nullptr) packaged_page_view_ = view;
  // During held start-up only packaged pages are held back.
  ViewLoading::attach(view->widget(), local_origin(), holding_start_up_work_ && packaged,
                      related != nullptr ? ViewLoading::of(related) : nullptr);
  if (options_.page_route != nullptr)
    options_.page_route->set_view_start_origin(view->page_id(), start_origin_of(content));
  std::weak_ptr<GtkApp> app = self();
  std::weak_ptr<GtkAppView> weak_view = view;
  // The channel holds weak pointers to the app and the view, so its widget keeps neither alive,
  // and requests arriving after either is gone are dropped.
  attach_command_channel(view->widget(), [app, weak_view](ChannelRequest request) {
    if (auto alive = app.lock()) alive->dispatch_command(weak_view, std::move(request));
  });
  popups_->open_requests_of(view->widget());
  return view;
}

// Labels are checked, then the window and the view are built, then both are registered; a failing
// step returns before either is registered. The window is finished at once only when start-up work
// is not held.
Result<WindowHandle> GtkApp::create_webview_window_impl(std::string_view label, const WebContent& content,
                                                        const WindowAttributes& attributes) {
  return run_on_main([&]() -> Result<WindowHandle> {
    if (auto fresh = check_new_labels(label, label); !fresh) return fresh.error();
    auto window = build_window(label, attributes, true);
    if (!window) return window.error();
    auto view = build_view(label, window.value(), false, content, nullptr);
    if (!view) return view.error();
    window.value()->hold_own_view(GTK_WIDGET(view.value()->widget()));
    windows_.emplace(label, window.value());
    views_.emplace(label, view.value());
    if (!holding_start_up_work_) window.value()->finish_build();
    load_content(*view.value(), content);
    return WindowHandle(window.value());
  });
}

Result<WindowHandle> GtkApp::create_window_impl(std::string_view label, const WindowAttributes& attributes) {
  return run_on_main([&]() -> Result<WindowHandle> {
    if (auto fresh = check_new_labels(label, std::nullopt); !fresh) return fresh.error();
    auto window = build_window(label, attributes, false);
    if (!window) return window.error();
    windows_.emplace(label, window.value());
    if (!holding_start_up_work_) window.value()->finish_build();
    return WindowHandle(window.value());
  });
}

// The target must be this app's own object under that label and a window with a layout. The view
// label must be new.
Result<ViewHandle> GtkApp::add_child_view_impl(Window& target, const ChildViewOptions& options) {
  return run_on_main([&]() -> Result<ViewHandle> {
    const auto found = windows_.find(target.label());
    if (found == windows_.end() || found->second.get() != &target) {
      return make_error("the window `" + target.label() + "` is not a window of this application");
    }
    const auto window = found->second;
    if (window->layout() == nullptr) {
      return make_error("the window `" + target.label() + "` holds its own view and takes no child views");
    }
    if (views_.contains(options.label)) {
      return make_error("a view with the label `" + options.label + "` already exists");
    }
    auto view = build_view(options.label, window, true, options.content, options.on_page_load);
    if (!view) return view.error();
    views_.emplace(options.label, view.value());
    if (auto placed = view.value()->set_position(options.position); !placed) return placed.error();
    if (auto sized = view.value()->set_size(options.size); !sized) return sized.error();
    load_content(*view.value(), options.content);
    // A view put into a realised window is realised at once; that waits.
    if (!holding_start_up_work_) place_child_view(*window, *view.value());
    return ViewHandle(view.value());
  });
}

// Requests from a view that has gone are dropped. Each request is wrapped with its view and the
// app and run through the command road, with the command key, local host, authority, handler and
// builtins.
void GtkApp::dispatch_command(const std::weak_ptr<View>& weak_view, ChannelRequest request) {
  auto view = weak_view.lock();
  if (!view) return;
  access::IncomingRequest incoming{std::move(request.name),
                                   std::move(request.arguments),
                                   std::move(request.key),
                                   std::move(request.origin),
                                   view,
                                   self(),
                                   std::move(request.responder)};
  const access::RoadSettings settings{options_.command_key, options_.context->config.local_page_host,
                                      options_.context->authority.get(), &options_.command_handler,
                                      &builtins_};
  access::run_command_road(std::move(incoming), settings);
}

// Native requests.

std::int32_t GtkApp::set_window_corner_preference_impl(const NativeWindowHandle& handle,
                                                       CornerPreference preference) {
  // Only X11 handles on an X11 display that supports shapes are acted on; other handles return
  // not-implemented. An xid no window owns returns invalid argument. Both round values round the
  // corners, and the other two square them.
  return run_on_main([&]() -> std::int32_t {
    const auto* x11 = std::get_if<X11WindowHandle>(&handle);
    GdkDisplay* display = display_or_null();
    if (x11 == nullptr || display == nullptr || !is_x11_display(display)) return status_not_implemented;
    const auto window = window_with_xid(x11->xid);
    if (!window) return status_invalid_argument;
    if (!gdk_display_supports_shapes(display)) return status_not_implemented;
    switch (preference) {
      case CornerPreference::round:
      case CornerPreference::round_small:
        window->set_rounded_corners(true);
        return status_ok;
      case CornerPreference::system_default:
      case CornerPreference::do_not_round:
        window->set_rounded_corners(false);
        return status_ok;
    }
    return status_invalid_argument;
  });
}

std::optional<std::string> GtkApp::describe_status_impl(std::int32_t code) {
  return describe_native_status(code);
}

void GtkApp::open_with_default_opener_impl(std::string_view text, LaunchDone done) {
  // Blocks the caller until the main thread has run the call, since the lambda captures text and
  // done by reference.
  run_on_main_and_wait([&] { open_with_default_handler(text, std::move(done)); });
}

Result<std::vector<Monitor>> GtkApp::monitors_impl() {
  return run_on_main([&]() -> Result<std::vector<Monitor>> {
    GdkDisplay* display = display_or_null();
    if (display == nullptr) return no_display();
    std::vector<Monitor> monitors;
    // The index is passed along so that monitors without a model get a name that follows their
    // position.
    const int count = gdk_display_get_n_monitors(display);
    for (int index = 0; index < count; ++index) {
      monitors.push_back(describe_monitor(gdk_display_get_monitor(display, index), index));
    }
    return monitors;
  });
}

Result<Monitor> GtkApp::primary_monitor_impl() {
  return run_on_main([&]() -> Result<Monitor> {
    GdkDisplay* display = display_or_null();
    if (display == nullptr) return no_display();
    // Falls back to monitor 0 when no primary is set. The loop finds the chosen monitor's index
    // for its name.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    int index = 0;
    if (primary == nullptr) primary = gdk_display_get_monitor(display, 0);
    if (primary == nullptr) return make_error("the display has no monitor");
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      if (gdk_display_get_monitor(display, i) == primary) index = i;
    }
    return describe_monitor(primary, index);
  });
}

Result<PhysicalPosition> GtkApp::cursor_position_impl() {
  return run_on_main([&]() -> Result<PhysicalPosition> {
    GdkDisplay* display = display_or_null();
    if (display == nullptr) return no_display();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr) return make_error("the display has no pointer");
    int x = 0, y = 0;
    // The position comes in logical pixels of the whole screen. It is scaled by the monitor under
    // the pointer, or by 1 when there is none.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
    return scaled(x, y, scale);
  });
}

const PackageInfo& GtkApp::package_info_impl() const { return options_.context->package_info; }

}  // namespace platform::gtk
