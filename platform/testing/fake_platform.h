#pragma once
// An in-memory platform for the application's unit tests: windows and views
// that record every call in one log and can be told to fail any operation.
// Queued work (close requests, move-drags) runs when the test calls
// run_pending(), the way the event loop would after a handler returns.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/app.h"
#include "platform/core/context.h"

namespace platform::testing {

class FakeApp;

// Shared by an app and everything it creates.
struct FakeWorld {
  std::vector<std::string> calls;               // "<label>.<operation>[(<args>)]"
  std::map<std::string, std::string> failures;  // operation key -> error text
  std::vector<std::function<void()>> pending;   // queued for the event loop

  // A key is "<label>.<operation>" or just "<operation>" for every label.
  void fail(std::string key, std::string text = "injected failure") {
    failures[std::move(key)] = std::move(text);
  }
  std::optional<Error> failure_for(std::string_view label, std::string_view operation) const;
  // Records the call and answers with the injected failure, if any.
  std::optional<Error> record(std::string_view label, std::string_view operation, std::string args = {});
};

class FakeWindow final : public Window {
 public:
  FakeWindow(std::shared_ptr<FakeWorld> world, FakeApp* app, std::string label, WindowAttributes attributes,
             bool has_own_view);

  const WindowAttributes& attributes() const { return attributes_; }
  bool has_own_view() const { return has_own_view_; }
  bool visible() const { return visible_; }
  bool focused() const { return focused_; }
  bool minimized() const { return minimized_; }
  bool maximized_state() const { return maximized_; }
  bool destroyed() const { return destroyed_; }
  int close_requests() const { return close_requests_; }
  int drag_starts() const { return drag_starts_; }

  // What the window reports; tests change these to simulate the system.
  PhysicalSize reported_inner_size{1280, 840};
  double reported_scale_factor = 1.0;
  NativeWindowHandle reported_native_handle = X11WindowHandle{0x2a00007};

  // Delivers an event to every handler, as the event loop would.
  void emit(const WindowEvent& event);
  void destroy();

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
  std::optional<Error> record(std::string_view operation, std::string args = {});

  std::shared_ptr<FakeWorld> world_;
  FakeApp* app_;
  WindowAttributes attributes_;
  bool has_own_view_;
  std::vector<WindowEventHandler> handlers_;
  bool visible_;
  bool focused_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool destroyed_ = false;
  int close_requests_ = 0;
  int drag_starts_ = 0;
};

class FakeView final : public View {
 public:
  FakeView(std::shared_ptr<FakeWorld> world, std::string label, std::string window_label, WebContent content,
           PhysicalPosition position, PhysicalSize size, PageLoadHandler on_page_load);

  const WebContent& content() const { return content_; }
  PhysicalPosition current_position() const { return position_; }
  PhysicalSize current_size() const { return size_; }
  const std::vector<std::string>& evaluated_scripts() const { return scripts_; }
  bool has_page_load_handler() const { return static_cast<bool>(on_page_load_); }

  // Reports a page load to the view's handler, as the engine would.
  void emit_page_load(PageLoadStage stage, const std::shared_ptr<FakeView>& self);

 protected:
  Status set_position_impl(PhysicalPosition position) override;
  Status set_size_impl(PhysicalSize size) override;
  Result<PhysicalPosition> position_impl() override;
  Result<PhysicalSize> size_impl() override;
  Result<url::Url> current_url_impl() override;
  Status eval_impl(std::string_view script) override;

 private:
  std::shared_ptr<FakeWorld> world_;
  WebContent content_;
  PhysicalPosition position_;
  PhysicalSize size_;
  PageLoadHandler on_page_load_;
  std::vector<std::string> scripts_;
};

class FakeApp final : public App {
 public:
  static std::shared_ptr<FakeApp> create();

  FakeWorld& world() { return *world_; }
  std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  std::shared_ptr<FakeView> fake_view(std::string_view label);
  // Runs queued close requests and drags, as the event loop would.
  void run_pending();

  std::int32_t corner_status = 0;                           // answer of the corner request
  std::map<std::int32_t, std::string> status_descriptions;  // describe_status table
  std::vector<std::string> opened;                          // texts given to the opener
  bool hold_launches = false;                               // launches wait in held_launches
  std::vector<LaunchDone> held_launches;
  // Runs on every new window, before the creator sees it.
  std::function<void(FakeWindow&)> on_window_created;
  PackageInfo package;

  void unregister_window(std::string_view label);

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
  const PackageInfo& package_info_impl() const override { return package; }

 private:
  FakeApp();
  std::shared_ptr<FakeWorld> world_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  std::map<std::string, std::shared_ptr<FakeView>, std::less<>> views_;
};

}  // namespace platform::testing
