/*
 * Fake window, view and app subclasses implement the platform's *_impl hooks over plain public
 * fields. A test sets geometry, state, monitors and package info directly, and reads call counters
 * back afterwards. FakeApp owns its windows and views in label-keyed maps that add_window and
 * add_view fill, and its lookup hooks answer from those maps. Hooks that would create windows or
 * views, or launch an opener, always report an error. Answers records every reply a Responder
 * sends, so a test can check what a command answered and in what order.
 */
#pragma once
// A minimal in-memory app, window and view: just enough state for the
// command road and the built-in queries to act on.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/app.h"
#include "platform/core/context.h"

namespace access_test {

using namespace platform;

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(std::string label) : Window(std::move(label)) {}

  // Inner and outer geometry differ so a test can tell which one a query read. The inner area sits
  // at (10, 40) and is 20 by 40 pixels smaller than the outer one.
  PhysicalPosition inner_pos{10, 40};
  PhysicalPosition outer_pos{0, 0};
  PhysicalSize inner{1280, 800};
  PhysicalSize outer{1300, 840};
  double scale = 1.5;
  WindowState window_state;
  std::string window_title = "a window";
  std::string window_theme = "dark";
  // The minimize, maximize and unmaximize hooks bump these counters, so a test can see how many
  // times a command reached the window.
  int maximize_calls = 0;
  int unmaximize_calls = 0;
  int minimize_calls = 0;
  // When this is set, state_impl fails instead of returning window_state. No other hook looks at
  // it.
  bool fail_state = false;

 protected:
  Status center_impl() override { return {}; }
  Result<NativeWindowHandle> native_handle_impl() override { return NativeWindowHandle{X11WindowHandle{1}}; }
  Result<PhysicalSize> inner_size_impl() override { return inner; }
  Result<PhysicalSize> outer_size_impl() override { return outer; }
  Result<PhysicalPosition> inner_position_impl() override { return inner_pos; }
  Result<PhysicalPosition> outer_position_impl() override { return outer_pos; }
  Result<double> scale_factor_impl() override { return scale; }
  Result<WindowState> state_impl() override {
    if (fail_state) return make_error("the window is gone");
    return window_state;
  }
  Result<std::string> title_impl() override { return window_title; }
  Result<std::string> theme_impl() override { return window_theme; }
  Status show_impl() override { return {}; }
  Status set_focus_impl() override { return {}; }
  Status minimize_impl() override {
    ++minimize_calls;
    return {};
  }
  Status maximize_impl() override {
    ++maximize_calls;
    // Maximize and unmaximize keep window_state in step with is_maximized_impl, so a later state
    // or is_maximized query sees the change.
    window_state.maximized = true;
    return {};
  }
  Status unmaximize_impl() override {
    ++unmaximize_calls;
    window_state.maximized = false;
    return {};
  }
  Result<bool> is_maximized_impl() override { return window_state.maximized; }
  Status request_close_impl() override { return {}; }
  Status start_dragging_impl() override { return {}; }
  void on_window_event_impl(WindowEventHandler) override {}
};

class FakeView final : public View {
 public:
  FakeView(std::string label, std::string window_label) : View(std::move(label), std::move(window_label)) {}

  // The default view starts 57 pixels down, and 57 + 743 = 800 matches FakeWindow's default inner
  // height at the same 1280 width.
  PhysicalPosition pos{0, 57};
  PhysicalSize view_size{1280, 743};

 protected:
  // The setters store what they receive, so the next position or size query returns exactly the
  // value that was set.
  Status set_position_impl(PhysicalPosition position) override {
    pos = position;
    return {};
  }
  Status set_size_impl(PhysicalSize size) override {
    view_size = size;
    return {};
  }
  Result<PhysicalPosition> position_impl() override { return pos; }
  Result<PhysicalSize> size_impl() override { return view_size; }
  Result<url::Url> current_url_impl() override { return make_error("no document"); }
  Status eval_impl(std::string_view) override { return {}; }
};

class FakeApp final : public App {
 public:
  // The constructor is private, so every FakeApp is made through create and lives in a shared_ptr.
  static std::shared_ptr<FakeApp> create() { return std::shared_ptr<FakeApp>(new FakeApp()); }

  // Adding a label that is already present replaces the earlier window in the map.
  std::shared_ptr<FakeWindow> add_window(const std::string& label) {
    auto window = std::make_shared<FakeWindow>(label);
    windows[label] = window;
    return window;
  }
  std::shared_ptr<FakeView> add_view(const std::string& label, const std::string& window_label) {
    auto view = std::make_shared<FakeView>(label, window_label);
    views[label] = view;
    return view;
  }

  // std::less<> lets the lookups find by string_view without building a std::string. Map order
  // also makes the label lists come out sorted.
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
  std::map<std::string, std::shared_ptr<FakeView>, std::less<>> views;
  std::vector<Monitor> monitor_list;
  PhysicalPosition cursor{300, 200};
  PackageInfo package;

 protected:
  WindowHandle get_window_impl(std::string_view label) override {
    const auto found = windows.find(label);
    // An unknown label gives a null handle, not an error.
    return found == windows.end() ? nullptr : found->second;
  }
  WindowHandle get_webview_window_impl(std::string_view label) override { return get_window_impl(label); }
  ViewHandle get_view_impl(std::string_view label) override {
    const auto found = views.find(label);
    return found == views.end() ? nullptr : found->second;
  }
  std::vector<std::string> window_labels_impl() override {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows) labels.push_back(label);
    return labels;
  }
  std::vector<std::string> view_labels_impl() override {
    std::vector<std::string> labels;
    for (const auto& [label, view] : views) labels.push_back(label);
    return labels;
  }
  Result<WindowHandle> create_webview_window_impl(std::string_view, const WebContent&,
                                                  const WindowAttributes&) override {
    return make_error("not in this fake");
  }
  Result<WindowHandle> create_window_impl(std::string_view, const WindowAttributes&) override {
    return make_error("not in this fake");
  }
  Result<ViewHandle> add_child_view_impl(Window&, const ChildViewOptions&) override {
    return make_error("not in this fake");
  }
  std::int32_t set_window_corner_preference_impl(const NativeWindowHandle&, CornerPreference) override {
    return 0;
  }
  std::optional<std::string> describe_status_impl(std::int32_t) override { return std::nullopt; }
  // The callback runs before this hook returns, and always receives an error.
  void open_with_default_opener_impl(std::string_view, LaunchDone done) override {
    done(make_error("not in this fake"));
  }
  Result<std::vector<Monitor>> monitors_impl() override { return monitor_list; }
  // The first entry of monitor_list counts as primary. An empty list is an error here, while
  // monitors_impl returns the same empty list as success.
  Result<Monitor> primary_monitor_impl() override {
    if (monitor_list.empty()) return make_error("no monitor");
    return monitor_list.front();
  }
  Result<PhysicalPosition> cursor_position_impl() override { return cursor; }
  const PackageInfo& package_info_impl() const override { return package; }

 private:
  FakeApp() = default;
};

// Collects the answers a responder sends.
struct Answers {
  struct Answer {
    bool fulfilled;
    Json value;
  };
  std::vector<Answer> received;

  // The callback captures this, so the Answers object must outlive every responder it hands out.
  // Replies are appended in the order they arrive.
  std::shared_ptr<Responder> responder() {
    return std::make_shared<Responder>([this](bool fulfilled, const Json& value) {
      received.push_back({fulfilled, value});
    });
  }
};

}  // namespace access_test
