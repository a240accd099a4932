#pragma once
// The GTK application: registry of windows and views by label, the one web
// context and browsing-data store that all views share, and the system
// queries.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/access/builtin_commands.h"
#include "platform/core/app.h"
#include "platform/core/command.h"
#include "platform/core/context.h"
#include "platform/gtk/command_channel.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/gtk_view.h"

namespace platform::gtk {

class GtkAppWindow;
class GtkAppView;
class PageRoute;
class PopupWindows;

struct AppOptions {
  const Context* context = nullptr;  // outlives the app
  std::string command_key;
  CommandHandler command_handler;
  PageRoute* page_route = nullptr;  // none: packaged pages are not routed
  // Where the browsing-data folder goes; none: the engine's own default.
  std::optional<std::string> data_home;
};

class GtkApp final : public App {
 public:
  // Needs an initialised GTK; the calling thread becomes the main thread.
  static Result<std::shared_ptr<GtkApp>> create(AppOptions options);
  ~GtkApp() override;

  WebKitWebContext* web_context() const { return web_context_.get(); }
  const std::optional<std::string>& data_folder() const { return data_folder_; }
  // Runs once the last window has been destroyed.
  void on_last_window_destroyed(std::function<void()> callback) {
    last_window_destroyed_ = std::move(callback);
  }

  // Start-up: between these two calls (made around the setup step) windows
  // and views are created and answer every query as usual, but showing
  // windows, placing child views and loading packaged pages wait, so that an
  // outside page's load starts before any of that work. Released, windows
  // are shown and views placed, then the packaged pages load, those in shown
  // windows first. When and why each view loads is its ViewLoading.
  void hold_start_up_work();
  void release_start_up_work();

  // Called by windows and views as their widgets go away.
  void unregister_window(const GtkAppWindow& window);
  void unregister_view(const GtkAppView& view);
  bool is_registered(const GtkAppView& view) const;
  std::shared_ptr<GtkAppWindow> window_with_xid(std::uint64_t xid) const;

 protected:
  WindowHandle get_window_impl(std::string_view label) override;
  WindowHandle get_webview_window_impl(std::string_view label) override;
  ViewHandle get_view_impl(std::string_view label) override;
  std::vector<std::string> window_labels_impl() override;
  std::vector<std::string> view_labels_impl() override;
  Result<WindowHandle> create_webview_window_impl(std::string_view label, const WebContent& content,
                                                  const WindowAttributes& attributes) override;
  Result<WindowHandle> create_window_impl(std::string_view label,
                                          const WindowAttributes& attributes) override;
  Result<ViewHandle> add_child_view_impl(Window& window, const ChildViewOptions& options) override;
  std::int32_t set_window_corner_preference_impl(const NativeWindowHandle& window,
                                                 CornerPreference preference) override;
  std::optional<std::string> describe_status_impl(std::int32_t code) override;
  void open_with_default_opener_impl(std::string_view text, LaunchDone done) override;
  Result<std::vector<Monitor>> monitors_impl() override;
  Result<Monitor> primary_monitor_impl() override;
  Result<PhysicalPosition> cursor_position_impl() override;
  const PackageInfo& package_info_impl() const override;

 private:
  explicit GtkApp(AppOptions options);
  std::shared_ptr<GtkApp> self();

  Status check_new_labels(std::string_view window_label, std::optional<std::string_view> view_label) const;
  Result<std::shared_ptr<GtkAppWindow>> build_window(std::string_view label,
                                                     const WindowAttributes& attributes, bool has_own_view);
  Result<std::shared_ptr<GtkAppView>> build_view(std::string_view label,
                                                 const std::shared_ptr<GtkAppWindow>& window, bool child,
                                                 const WebContent& content, PageLoadHandler on_page_load);
  // Makes the browsing-data folder (every view creation checks it) and
  // keeps the cookies there from then on.
  Status prepare_data_folder();
  void load_content(GtkAppView& view, const WebContent& content);
  void place_child_view(GtkAppWindow& window, GtkAppView& view);
  std::string local_origin() const;
  std::string address_of(const WebContent& content) const;
  std::string start_origin_of(const WebContent& content) const;
  void dispatch_command(const std::weak_ptr<View>& view, ChannelRequest request);

  AppOptions options_;
  access::BuiltinCommands builtins_;
  GObjectRef<WebKitWebsiteDataManager> data_manager_;
  GObjectRef<WebKitWebContext> web_context_;
  std::optional<std::string> data_folder_;
  bool cookies_persisted_ = false;
  std::map<std::string, std::shared_ptr<GtkAppWindow>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<GtkAppView>, std::less<>> views_;
  // Windows that the views' pages open; not the application's own.
  std::shared_ptr<PopupWindows> popups_;
  // Views of packaged pages share one web process: they are all of the local
  // origin, and every extra process slows start-up.
  std::weak_ptr<GtkAppView> packaged_page_view_;
  bool holding_start_up_work_ = false;
  std::function<void()> last_window_destroyed_;
};

}  // namespace platform::gtk
