/*
 * Opens the windows that pages ask for as top-level windows, each holding one engine view related
 * to its requester and exposed as a View. PopupWindows hooks a view's create signal. open_popup
 * builds a Popup, attaches defaults, loading and a command channel, hooks the new view in turn and
 * keeps the Popup in popups_. A Popup is sized and shown on ready-to-show. Its window's destroy
 * signal clears its pointers and removes it from popups_. The View methods do their GTK work
 * through run_on_main.
 */
#include "platform/gtk/popup_window.h"

#include <algorithm>
#include <utility>

#include "platform/gtk/engine_defaults.h"
#include "platform/gtk/external_schemes.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/view_loading.h"

namespace platform::gtk {

namespace {

// Clamps the start into [area_start, area_start + area_size - size] so the popup ends inside the
// area. For example, an area from 0 that is 1920 wide, with an 800-wide popup requested at 1500,
// gives 1120.
int fit_position(int requested, int size, int area_start, int area_size) {
  return std::clamp(requested, area_start, area_start + area_size - size);
}

// Falls back from the monitor showing the widget's top-level window, to the primary monitor, to
// the first monitor. The result is null when the display has none.
GdkMonitor* monitor_of(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* native = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  GdkMonitor* monitor = native != nullptr ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

GdkRectangle work_area_of(GtkWidget* requester) {
  GdkRectangle area{0, 0, PopupWindows::default_width, PopupWindows::default_height};
  if (GdkMonitor* monitor = monitor_of(requester)) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

std::optional<url::Url> parse_address(const gchar* uri) {
  if (uri == nullptr) return std::nullopt;
  auto parsed = url::parse(uri);
  if (auto* address = std::get_if<url::Url>(&parsed)) return std::move(*address);
  return std::nullopt;
}

// Destroy notify for the weak_ptr that open_requests_of allocates for each connected handler.
void free_weak_host(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<PopupWindows>*>(data); }

}  // namespace

GdkRectangle fit_popup(const GdkRectangle& requested, const GdkRectangle& work_area) {
  GdkRectangle fitted{};
  fitted.width = std::clamp(requested.width, 1, std::max(1, work_area.width));
  fitted.height = std::clamp(requested.height, 1, std::max(1, work_area.height));
  // Since the engine reports 0,0 for no position, a request for exactly that corner is also
  // centred. Example: a 500x400 request in a 1920x1080 area at the origin lands at 710,340.
  const bool positioned = requested.x != 0 || requested.y != 0;
  fitted.x = positioned ? fit_position(requested.x, fitted.width, work_area.x, work_area.width)
                        : work_area.x + (work_area.width - fitted.width) / 2;
  fitted.y = positioned ? fit_position(requested.y, fitted.height, work_area.y, work_area.height)
                        : work_area.y + (work_area.height - fitted.height) / 2;
  return fitted;
}

// One popup: its window, its view, and the View the command road sees.
class PopupWindows::Popup final : public View, public std::enable_shared_from_this<Popup> {
 public:
  explicit Popup(std::weak_ptr<PopupWindows> host) : View({}, {}), host_(std::move(host)) {}
  // Disconnecting keeps signals from reaching a destroyed Popup through the raw this pointer given
  // as handler data.
  ~Popup() override { disconnect(); }

  // Makes the window, hidden, and in it the view related to the requester.
  WebKitWebView* build(WebKitWebView* requester, const gchar* address) {
    // The work area is taken from the requester's monitor now and used again on ready-to-show.
    work_area_ = work_area_of(GTK_WIDGET(requester));
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // Until ready-to-show this is also what the engine reports for a request
    // that names no size.
    gtk_window_set_default_size(window_, std::min(default_width, work_area_.width),
                                std::min(default_height, work_area_.height));
    gtk_window_set_title(window_, address != nullptr ? address : "");
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(requester));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "ready-to-show", G_CALLBACK(on_ready_to_show), this);
    g_signal_connect(view_, "close", G_CALLBACK(on_close), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(on_title_notify), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    return view_;
  }

  void close() {
    // Destroying fires on_destroy, which removes this popup from its host. A second call does
    // nothing, since window_ is null by then.
    if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  }

 protected:
  Status set_position_impl(PhysicalPosition) override { return cannot_be_placed(); }
  Status set_size_impl(PhysicalSize) override { return cannot_be_placed(); }

  Result<PhysicalPosition> position_impl() override {
    return run_on_main([&]() -> Result<PhysicalPosition> {
      if (auto alive = check_alive(); !alive) return alive.error();
      return PhysicalPosition{0, 0};
    });
  }

  Result<PhysicalSize> size_impl() override {
    return run_on_main([&]() -> Result<PhysicalSize> {
      if (auto alive = check_alive(); !alive) return alive.error();
      GtkAllocation allocation{};
      gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
      // The allocation is in logical pixels; for example, 800x600 at scale 2 reports 1600x1200.
      const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(view_)));
      return PhysicalSize{static_cast<std::uint32_t>(std::max(0, allocation.width * scale)),
                          static_cast<std::uint32_t>(std::max(0, allocation.height * scale))};
    });
  }

  Result<url::Url> current_url_impl() override {
    return run_on_main([&]() -> Result<url::Url> {
      if (auto alive = check_alive(); !alive) return alive.error();
      if (auto address = parse_address(webkit_web_view_get_uri(view_))) return std::move(*address);
      return make_error("the popup's view has no valid current address");
    });
  }

  Status eval_impl(std::string_view script) override {
    return run_on_main([&]() -> Status {
      if (auto alive = check_alive(); !alive) return alive;
      // The script is passed with its length, so it need not be NUL-terminated. No callback is
      // given, so results and errors are not reported back.
      webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      return {};
    });
  }

 private:
  static Status cannot_be_placed() {
    return make_error("the view of a popup fills its window and cannot be placed");
  }

  Status check_alive() const {
    if (view_ == nullptr) return make_error("the popup's view has been destroyed");
    return {};
  }

  void disconnect() {
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  }

  // The requested geometry is known only now.
  static void on_ready_to_show(WebKitWebView* view, gpointer self) {
    auto* popup = static_cast<Popup*>(self);
    GdkRectangle requested{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &requested);
    const GdkRectangle placed = fit_popup(requested, popup->work_area_);
    gtk_window_resize(popup->window_, placed.width, placed.height);
    gtk_window_move(popup->window_, placed.x, placed.y);
    // The window stays hidden until here, so it first appears at its fitted size and place.
    gtk_widget_show_all(GTK_WIDGET(popup->window_));
  }

  // window.close() in the page destroys the window, which goes on through on_destroy.
  static void on_close(WebKitWebView*, gpointer self) { static_cast<Popup*>(self)->close(); }

  static void on_title_notify(GObject*, GParamSpec*, gpointer self) {
    auto* popup = static_cast<Popup*>(self);
    const gchar* title = webkit_web_view_get_title(popup->view_);
    // An empty or missing title falls back to the current address, then to an empty title.
    if (title == nullptr || *title == '\0') title = webkit_web_view_get_uri(popup->view_);
    gtk_window_set_title(popup->window_, title != nullptr ? title : "");
  }

  static void on_destroy(GtkWidget*, gpointer self) {
    auto* popup = static_cast<Popup*>(self);
    // keep holds the Popup alive until this handler returns, since forget may drop the host's last
    // reference to it.
    const auto keep = popup->shared_from_this();
    popup->disconnect();
    // Cleared fields make later View calls fail with the destroyed error and make close a no-op.
    popup->window_ = nullptr;
    popup->view_ = nullptr;
    if (auto host = popup->host_.lock()) host->forget(*popup);
  }

  std::weak_ptr<PopupWindows> host_;
  GtkWindow* window_ = nullptr;    // owned by GTK; null once destroyed
  WebKitWebView* view_ = nullptr;  // owned by the window
  GdkRectangle work_area_{};       // of the requester's monitor
};

PopupWindows::PopupWindows(PopupCommandSink commands, std::string local_origin)
    : commands_(std::move(commands)), local_origin_(std::move(local_origin)) {}

PopupWindows::~PopupWindows() { close_all(); }

void PopupWindows::open_requests_of(WebKitWebView* view) {
  // Each connection carries its own heap weak_ptr, freed by free_weak_host, so a create signal
  // after PopupWindows is gone opens nothing. weak_from_this is empty unless PopupWindows is owned
  // by a shared_ptr, and then no popup opens.
  g_signal_connect_data(view, "create", G_CALLBACK(on_create),
                        new std::weak_ptr<PopupWindows>(weak_from_this()), free_weak_host, GConnectFlags{});
}

void PopupWindows::close_all() {
  // The list is swapped out first because each close reaches forget, which would otherwise erase
  // from the vector being iterated. The copy keeps each popup alive until the loop ends.
  const auto open = std::exchange(popups_, {});
  for (const auto& popup : open) popup->close();
}

GtkWidget* PopupWindows::on_create(WebKitWebView* requester, WebKitNavigationAction* action, gpointer host) {
  const auto alive = static_cast<std::weak_ptr<PopupWindows>*>(host)->lock();
  // Returning null tells the engine that no window was created.
  return alive ? alive->open_popup(requester, action) : nullptr;
}

GtkWidget* PopupWindows::open_popup(WebKitWebView* requester, WebKitNavigationAction* action) {
  // window.open("mailto:...") asks for no navigation decision of its own: a
  // popup would stay empty.
  if (offer_to_system_if_external(requester, action)) return nullptr;
  auto popup = std::make_shared<Popup>(weak_from_this());
  WebKitWebView* view =
      popup->build(requester, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  attach_engine_defaults(view);
  // Related, the popup shares its opener's web process, and comes back with it.
  ViewLoading::attach(view, local_origin_, false, ViewLoading::of(requester));
  // The sender is weak, so the channel does not keep a closed popup alive.
  attach_command_channel(view, [commands = commands_, sender = std::weak_ptr<View>(popup)](
                                   ChannelRequest request) { commands(sender, std::move(request)); });
  open_requests_of(view);
  // The host's list keeps the popup alive until its window is destroyed.
  popups_.push_back(std::move(popup));
  return GTK_WIDGET(view);
}

void PopupWindows::forget(const Popup& popup) {
  // Matched by address, so a popup that was already removed leaves the list unchanged.
  std::erase_if(popups_, [&](const auto& open) { return open.get() == &popup; });
}

}  // namespace platform::gtk
