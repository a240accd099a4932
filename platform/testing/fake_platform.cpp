/*
 * Implements the in-memory platform. Every operation first goes through FakeWorld::record, which
 * appends to the shared call log and returns any injected failure. Only when no error comes back
 * does the fake change its own state. FakeApp owns the windows and views in label-keyed maps.
 * Windows point back to the app so that destroying one drops it and its views. Close requests are
 * queued on the world and take effect only in run_pending.
 */
#include "platform/testing/fake_platform.h"

#include <utility>

namespace platform::testing {

namespace {

// Formats call-log arguments, so a move logs as "set_position(10,20)" and a resize as
// "set_size(800x600)".
std::string describe(PhysicalPosition p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
std::string describe(PhysicalSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

Error destroyed_error(std::string_view label) {
  return make_error("window " + std::string(label) + " was destroyed");
}

}  // namespace

// A label-specific key wins over the bare operation key. Given {"main.show": "a", "show": "b"},
// main.show fails with "a" and any other window's show fails with "b".
std::optional<Error> FakeWorld::failure_for(std::string_view label, std::string_view operation) const {
  const std::string labelled = std::string(label) + "." + std::string(operation);
  if (auto it = failures.find(labelled); it != failures.end()) return make_error(it->second);
  if (auto it = failures.find(std::string(operation)); it != failures.end()) return make_error(it->second);
  return std::nullopt;
}

// The call is logged before failures are checked, so failed calls still appear in the log.
// Parentheses are added only for non-empty args, so an eval of an empty script logs as
// "main.eval".
std::optional<Error> FakeWorld::record(std::string_view label, std::string_view operation, std::string args) {
  std::string call = std::string(label) + "." + std::string(operation);
  if (!args.empty()) call += "(" + args + ")";
  calls.push_back(std::move(call));
  return failure_for(label, operation);
}

// ---------------------------------------------------------------- windows

FakeWindow::FakeWindow(std::shared_ptr<FakeWorld> world, FakeApp* app, std::string label,
                       WindowAttributes attributes, bool has_own_view)
    : Window(std::move(label)),
      world_(std::move(world)),
      app_(app),
      attributes_(std::move(attributes)),
      has_own_view_(has_own_view),
      visible_(attributes_.visible) {}

// An injected failure is reported ahead of destruction. Once destroyed, every operation is still
// logged and then fails with "window <label> was destroyed".
std::optional<Error> FakeWindow::record(std::string_view operation, std::string args) {
  if (auto failure = world_->record(label(), operation, std::move(args))) return failure;
  if (destroyed_) return destroyed_error(label());
  return std::nullopt;
}

void FakeWindow::emit(const WindowEvent& event) {
  // Iterating over a copy keeps the loop valid when a handler registers another. A newly added
  // handler sees only later events.
  const auto handlers = handlers_;  // a handler may register another
  for (const auto& handler : handlers) handler(event);
}

// Repeat calls do nothing. The destroyed event is emitted before the handlers are cleared, so
// listeners see it exactly once. Unregistering then removes the window and every view carrying its
// label. Destruction itself is not written to the call log.
void FakeWindow::destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  visible_ = false;
  WindowEvent event;
  event.kind = WindowEventKind::destroyed;
  emit(event);
  handlers_.clear();
  if (app_ != nullptr) app_->unregister_window(label());
}

Status FakeWindow::center_impl() {
  if (auto e = record("center")) return *e;
  return {};
}
// Returns whatever the test stored in reported_native_handle.
Result<NativeWindowHandle> FakeWindow::native_handle_impl() {
  if (auto e = record("native_handle")) return *e;
  return reported_native_handle;
}
Result<PhysicalSize> FakeWindow::inner_size_impl() {
  if (auto e = record("inner_size")) return *e;
  return reported_inner_size;
}
Result<PhysicalSize> FakeWindow::outer_size_impl() {
  if (auto e = record("outer_size")) return *e;
  return reported_inner_size;
}
Result<PhysicalPosition> FakeWindow::inner_position_impl() {
  if (auto e = record("inner_position")) return *e;
  return PhysicalPosition{};
}
Result<PhysicalPosition> FakeWindow::outer_position_impl() {
  if (auto e = record("outer_position")) return *e;
  return PhysicalPosition{};
}
Result<double> FakeWindow::scale_factor_impl() {
  if (auto e = record("scale_factor")) return *e;
  return reported_scale_factor;
}
// The visibility, focus, minimized and maximized flags reflect calls made on this fake. Resizable,
// decorated and always-on-top are fixed by the attributes given at creation.
Result<WindowState> FakeWindow::state_impl() {
  if (auto e = record("state")) return *e;
  WindowState state;
  state.visible = visible_;
  state.focused = focused_;
  state.minimized = minimized_;
  state.maximized = maximized_;
  state.resizable = attributes_.resizable;
  state.decorated = attributes_.decorations;
  state.always_on_top = attributes_.always_on_top;
  return state;
}
Result<std::string> FakeWindow::title_impl() {
  if (auto e = record("title")) return *e;
  return attributes_.title;
}
Result<std::string> FakeWindow::theme_impl() {
  if (auto e = record("theme")) return *e;
  return std::string("light");
}
// Showing also clears minimized, so a minimized window reads as restored.
Status FakeWindow::show_impl() {
  if (auto e = record("show")) return *e;
  visible_ = true;
  minimized_ = false;
  return {};
}
Status FakeWindow::set_focus_impl() {
  if (auto e = record("set_focus")) return *e;
  focused_ = true;
  return {};
}
Status FakeWindow::minimize_impl() {
  if (auto e = record("minimize")) return *e;
  minimized_ = true;
  return {};
}
Status FakeWindow::maximize_impl() {
  if (auto e = record("maximize")) return *e;
  maximized_ = true;
  return {};
}
Status FakeWindow::unmaximize_impl() {
  if (auto e = record("unmaximize")) return *e;
  maximized_ = false;
  return {};
}
Result<bool> FakeWindow::is_maximized_impl() {
  if (auto e = record("is_maximized")) return *e;
  return maximized_;
}
// The counter rises on every accepted request, but the queued work holds the window looked up
// through the app. When run, the work does nothing if that lookup gave an empty handle or the
// window was destroyed meanwhile. Two requests therefore count 2 but destroy once. Otherwise
// listeners get close_requested and the window is then destroyed unconditionally.
Status FakeWindow::request_close_impl() {
  if (auto e = record("request_close")) return *e;
  ++close_requests_;
  // The event loop runs the close-requested listeners, then destroys.
  world_->pending.push_back([self = std::static_pointer_cast<FakeWindow>(app_->get_window(label()))] {
    if (!self || self->destroyed_) return;
    WindowEvent event;
    event.kind = WindowEventKind::close_requested;
    self->emit(event);
    self->destroy();
  });
  return {};
}
Status FakeWindow::start_dragging_impl() {
  if (auto e = record("start_dragging")) return *e;
  ++drag_starts_;
  return {};
}
// The registration is logged, but an injected failure is ignored and the handler is always added.
void FakeWindow::on_window_event_impl(WindowEventHandler handler) {
  world_->record(label(), "on_window_event");
  handlers_.push_back(std::move(handler));
}

// ---------------------------------------------------------------- views

FakeView::FakeView(std::shared_ptr<FakeWorld> world, std::string label, std::string window_label,
                   WebContent content, PhysicalPosition position, PhysicalSize size,
                   PageLoadHandler on_page_load)
    : View(std::move(label), std::move(window_label)),
      world_(std::move(world)),
      content_(std::move(content)),
      position_(position),
      size_(size),
      on_page_load_(std::move(on_page_load)) {}

// The caller passes the shared pointer because the view holds none to itself. The payload always
// carries the fixed fake URL, whatever content_ is.
void FakeView::emit_page_load(PageLoadStage stage, const std::shared_ptr<FakeView>& self) {
  if (!on_page_load_) return;
  auto parsed = url::parse("http://fake.localhost/");
  PageLoadPayload payload{std::get<url::Url>(parsed), stage};
  on_page_load_(self, payload);
}

// Position and size change only when no failure is injected, so a failed call leaves the stored
// value as it was.
Status FakeView::set_position_impl(PhysicalPosition position) {
  if (auto e = world_->record(label(), "set_position", describe(position))) return *e;
  position_ = position;
  return {};
}
Status FakeView::set_size_impl(PhysicalSize size) {
  if (auto e = world_->record(label(), "set_size", describe(size))) return *e;
  size_ = size;
  return {};
}
Result<PhysicalPosition> FakeView::position_impl() {
  if (auto e = world_->record(label(), "position")) return *e;
  return position_;
}
Result<PhysicalSize> FakeView::size_impl() {
  if (auto e = world_->record(label(), "size")) return *e;
  return size_;
}
// Only URL content has an address; packaged content answers with an error.
Result<url::Url> FakeView::current_url_impl() {
  if (auto e = world_->record(label(), "current_url")) return *e;
  if (const auto* address = std::get_if<url::Url>(&content_)) return *address;
  return make_error("packaged page");
}
// Scripts are kept in call order, and only those that succeeded.
Status FakeView::eval_impl(std::string_view script) {
  if (auto e = world_->record(label(), "eval", std::string(script))) return *e;
  scripts_.emplace_back(script);
  return {};
}

// ---------------------------------------------------------------- app

FakeApp::FakeApp() : world_(std::make_shared<FakeWorld>()) {}

// The constructor is private, so the object is built with new rather than make_shared.
std::shared_ptr<FakeApp> FakeApp::create() { return std::shared_ptr<FakeApp>(new FakeApp()); }

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<FakeView> FakeApp::fake_view(std::string_view label) {
  auto it = views_.find(label);
  return it == views_.end() ? nullptr : it->second;
}

// Each item is moved out and erased before it runs, so work may queue more. The loop rechecks
// emptiness, so newly queued items also run in this call, first in, first out.
void FakeApp::run_pending() {
  while (!world_->pending.empty()) {
    auto work = std::move(world_->pending.front());
    world_->pending.erase(world_->pending.begin());
    work();
  }
}

// Views whose window_label matches are removed first, including a webview window's own view. An
// unknown label changes nothing.
void FakeApp::unregister_window(std::string_view label) {
  for (auto it = views_.begin(); it != views_.end();) {
    it = it->second->window_label() == label ? views_.erase(it) : std::next(it);
  }
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

WindowHandle FakeApp::get_window_impl(std::string_view label) { return fake_window(label); }

// Plain windows from create_window are not returned here, even though get_window finds them.
WindowHandle FakeApp::get_webview_window_impl(std::string_view label) {
  auto window = fake_window(label);
  return window && window->has_own_view() ? window : nullptr;
}

ViewHandle FakeApp::get_view_impl(std::string_view label) { return fake_view(label); }

// The labels come back sorted, because the maps are ordered.
std::vector<std::string> FakeApp::window_labels_impl() {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

std::vector<std::string> FakeApp::view_labels_impl() {
  std::vector<std::string> labels;
  for (const auto& [label, view] : views_) labels.push_back(label);
  return labels;
}

// The duplicate check covers views too, because the window's view takes the same label.
// on_window_created runs before registration, so inside the hook fake_window(label) still returns
// null. The view starts at the origin with size 0x0 and no page-load handler.
Result<WindowHandle> FakeApp::create_webview_window_impl(std::string_view label, const WebContent& content,
                                                         const WindowAttributes& attributes) {
  if (auto e = world_->record(label, "create_webview_window")) return *e;
  if (windows_.count(label) != 0 || views_.count(label) != 0) {
    return make_error("a window labelled " + std::string(label) + " already exists");
  }
  auto window = std::make_shared<FakeWindow>(world_, this, std::string(label), attributes, true);
  if (on_window_created) on_window_created(*window);
  windows_.emplace(std::string(label), window);
  views_.emplace(std::string(label),
                 std::make_shared<FakeView>(world_, std::string(label), std::string(label), content,
                                            PhysicalPosition{}, PhysicalSize{}, nullptr));
  return WindowHandle(window);
}

// Only windows are checked, so a plain window may share a label with an existing child view.
Result<WindowHandle> FakeApp::create_window_impl(std::string_view label, const WindowAttributes& attributes) {
  if (auto e = world_->record(label, "create_window")) return *e;
  if (windows_.count(label) != 0)
    return make_error("a window labelled " + std::string(label) + " already exists");
  auto window = std::make_shared<FakeWindow>(world_, this, std::string(label), attributes, false);
  if (on_window_created) on_window_created(*window);
  windows_.emplace(std::string(label), window);
  return WindowHandle(window);
}

// The call is logged under the new view's label, with the window and geometry as args, e.g.
// "side.add_child_view(main 0,0 300x600)".
Result<ViewHandle> FakeApp::add_child_view_impl(Window& window, const ChildViewOptions& options) {
  if (auto e =
          world_->record(options.label, "add_child_view",
                         window.label() + " " + describe(options.position) + " " + describe(options.size))) {
    return *e;
  }
  if (views_.count(options.label) != 0)
    return make_error("a view labelled " + options.label + " already exists");
  auto view = std::make_shared<FakeView>(world_, options.label, window.label(), options.content,
                                         options.position, options.size, options.on_page_load);
  views_.emplace(options.label, view);
  return ViewHandle(view);
}

// The call is logged under "app", an injected failure is ignored, and corner_status is returned as
// set by the test.
std::int32_t FakeApp::set_window_corner_preference_impl(const NativeWindowHandle&,
                                                        CornerPreference preference) {
  world_->record("app", "set_window_corner_preference", std::to_string(static_cast<int>(preference)));
  return corner_status;
}

std::optional<std::string> FakeApp::describe_status_impl(std::int32_t code) {
  auto it = status_descriptions.find(code);
  if (it == status_descriptions.end()) return std::nullopt;
  return it->second;
}

// On an injected failure, done gets the error and the text is not added to opened. With
// hold_launches set, the callback waits in held_launches for the test to call it. Otherwise it
// succeeds at once.
void FakeApp::open_with_default_opener_impl(std::string_view text, LaunchDone done) {
  if (auto e = world_->record("app", "open_with_default_opener", std::string(text))) return done(*e);
  opened.emplace_back(text);
  if (hold_launches) {
    held_launches.push_back(std::move(done));
  } else {
    done(Status{});
  }
}

// Reports a single fixed monitor named "fake" at scale 1.0, matching primary_monitor.
Result<std::vector<Monitor>> FakeApp::monitors_impl() {
  if (auto e = world_->record("app", "monitors")) return *e;
  return std::vector<Monitor>{Monitor{"fake", {}, {1920, 1080}, {}, {1920, 1040}, 1.0}};
}

Result<Monitor> FakeApp::primary_monitor_impl() {
  if (auto e = world_->record("app", "primary_monitor")) return *e;
  return Monitor{"fake", {}, {1920, 1080}, {}, {1920, 1040}, 1.0};
}

Result<PhysicalPosition> FakeApp::cursor_position_impl() {
  if (auto e = world_->record("app", "cursor_position")) return *e;
  return PhysicalPosition{};
}

}  // namespace platform::testing
