// Start-up work of the GTK backend: what waits while the setup step runs, the
// order it is done in afterwards, and an engine fault that must stay away
// (with hardware acceleration switched off on a view already made, a web
// process whose first page sat in a hidden window has crashed).

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "platform/assets/asset_table.h"
#include "platform/gtk/gtk_view.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/page_route.h"

namespace bridge_fixture {
platform::assets::EmbeddedAssets pages();
}

namespace platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

url::Url parse_url(const char* text) { return std::get<url::Url>(url::parse(text)); }

// One view's page load as the engine was asked for it.
struct LoadRequest {
  std::string view;
  bool window_on_screen = false;  // shown and mapped by the X server
  WebKitHardwareAccelerationPolicy acceleration{};
};

// Watches views, each from right after its creation: the order their loads
// are requested in (the engine sets the view's address at once), and whether
// their web process ended.
class ViewWatch {
 public:
  void watch(const ViewHandle& handle) {
    auto view = std::static_pointer_cast<GtkAppView>(handle);
    watched_.push_back(std::make_unique<Watched>(Watched{this, view}));
    g_signal_connect(view->widget(), "notify::uri", G_CALLBACK(on_uri), watched_.back().get());
    g_signal_connect(view->widget(), "load-changed", G_CALLBACK(on_load_changed), watched_.back().get());
    g_signal_connect(view->widget(), "web-process-terminated", G_CALLBACK(on_terminated),
                     watched_.back().get());
    // A load requested while the view was made.
    on_uri(view->widget(), nullptr, watched_.back().get());
  }
  ~ViewWatch() {
    for (const auto& watched : watched_) {
      if (!watched->view->destroyed())
        g_signal_handlers_disconnect_by_data(watched->view->widget(), watched.get());
    }
  }

  std::vector<LoadRequest> requests;
  std::vector<std::string> terminated;
  std::size_t finished = 0;

 private:
  struct Watched {
    ViewWatch* watch;
    std::shared_ptr<GtkAppView> view;
    bool requested = false;
  };

  static void on_uri(WebKitWebView* widget, GParamSpec*, gpointer data) {
    auto* watched = static_cast<Watched*>(data);
    if (watched->requested || webkit_web_view_get_uri(widget) == nullptr) return;
    watched->requested = true;
    auto window = watched->view->window();
    watched->watch->requests.push_back(
        {watched->view->label(), window && window->mapped_by_server(),
         webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(widget))});
  }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) ++static_cast<Watched*>(data)->watch->finished;
  }
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* watched = static_cast<Watched*>(data);
    watched->watch->terminated.push_back(watched->view->label());
  }

  std::vector<std::unique_ptr<Watched>> watched_;
};

WindowAttributes shown_window() {
  WindowAttributes attributes;
  attributes.inner_size = {200, 200};
  attributes.visible = true;
  return attributes;
}

WindowAttributes hidden_window() {
  WindowAttributes attributes;
  attributes.inner_size = {400, 300};
  attributes.visible = false;
  return attributes;
}

// The web processes this process has started, by pid.
std::set<int> own_web_processes() {
  std::set<int> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the command name may hold spaces.
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    std::istringstream rest(line.substr(close + 1));
    rest >> state >> ppid;
    if (ppid == getpid() && line.substr(open + 1, close - open - 1) == "WebKitWebProces")
      pids.insert(std::stoi(name));
  }
  return pids;
}

// The web processes started since `before` was taken.
std::set<int> web_processes_since(const std::set<int>& before) {
  std::set<int> started;
  for (const int pid : own_web_processes())
    if (!before.contains(pid)) started.insert(pid);
  return started;
}

// The names of a process's threads; Linux keeps the last 15 characters of
// the engine's own names.
std::vector<std::string> thread_names(int pid) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

// Packaged pages served by a page route, so that their loads finish without
// leaving the machine.
class StartUp : public Backend {
 protected:
  void SetUp() override {
    Backend::SetUp();
    assets_ = assets::make_embedded_asset_source(bridge_fixture::pages());
    auto route = PageRoute::start({"pages.localhost", assets_.get(), &policy_});
    ASSERT_TRUE(route.ok()) << route.error().message;
    route_ = std::move(route).value();
    AppOptions options;
    options.context = &context_;
    options.command_key = "test-key";
    options.page_route = route_.get();
    options.data_home = (data_home_ / "data").string();
    auto app = GtkApp::create(std::move(options));
    ASSERT_TRUE(app.ok());
    app_ = app.value();
  }
  void TearDown() override {
    Backend::TearDown();
    route_.reset();
  }

  // A shown splash window with a packaged page, and a hidden "main" with a
  // packaged child view, as the shell makes them; both views watched.
  struct ShellWindows {
    WindowHandle splash;
    WindowHandle main;
    ViewHandle bar;
  };
  void make_shell_windows(ViewWatch& watch, ShellWindows& windows) {
    auto splash = app_->create_webview_window("splash", PackagedPage{"page.html"}, shown_window());
    ASSERT_TRUE(splash.ok()) << splash.error().message;
    watch.watch(app_->get_view("splash"));
    auto main = app_->create_window("main", hidden_window());
    ASSERT_TRUE(main.ok());
    auto bar = app_->add_child_view(*main.value(), {"bar", PackagedPage{"page.html"}, {0, 0}, {400, 38}, {}});
    ASSERT_TRUE(bar.ok());
    watch.watch(bar.value());
    windows = {splash.value(), main.value(), bar.value()};
  }
  // The same made during held start-up work, until both pages have loaded.
  void start_shell_windows(ViewWatch& watch, ShellWindows& windows) {
    app_->hold_start_up_work();
    ASSERT_NO_FATAL_FAILURE(make_shell_windows(watch, windows));
    app_->release_start_up_work();
    ASSERT_TRUE(pump_until([&] { return watch.finished >= 2 || !watch.terminated.empty(); }, 120s))
        << watch.finished << " load(s) finished";
    ASSERT_TRUE(watch.terminated.empty()) << "web process of `" << watch.terminated.front() << "` ended";
  }

  assets::PolicySettings policy_;
  std::unique_ptr<assets::AssetSource> assets_;
  std::unique_ptr<PageRoute> route_;
};

// The order of a start-up like the shell's: a shown window with a packaged
// page, a hidden window with a packaged child view and an outside one.
TEST_F(StartUp, OutsidePageLoadsFirstThenShownWindowsThenPackagedPagesShownFirst) {
  ViewWatch watch;
  app_->hold_start_up_work();
  ShellWindows windows;
  ASSERT_NO_FATAL_FAILURE(make_shell_windows(watch, windows));
  const auto& [splash, main, bar] = windows;
  auto remote = app_->add_child_view(
      *main, {"remote", parse_url("data:text/html,<p>remote</p>"), {0, 38}, {400, 262}, {}});
  ASSERT_TRUE(remote.ok());
  watch.watch(remote.value());

  // The steps' answers are there while the work waits.
  EXPECT_EQ(bar->position().value(), (PhysicalPosition{0, 0}));
  EXPECT_EQ(remote.value()->position().value(), (PhysicalPosition{0, 38}));
  const auto scale = static_cast<std::uint32_t>(gdk_scale());
  EXPECT_EQ(main->inner_size().value(), (PhysicalSize{400 * scale, 300 * scale}));
  const auto splash_widget = std::static_pointer_cast<GtkAppWindow>(splash)->widget();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(splash_widget))) << "shown before the outside load";
  ASSERT_EQ(watch.requests.size(), 1u) << "only the outside page loads during the setup step";
  EXPECT_EQ(watch.requests[0].view, "remote");

  app_->release_start_up_work();
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(splash_widget)));
  ASSERT_TRUE(pump_until([&] { return watch.requests.size() == 3; }, 60s)) << watch.requests.size();
  EXPECT_EQ(watch.requests[1].view, "splash") << "the packaged page in the shown window first";
  EXPECT_EQ(watch.requests[2].view, "bar");
  EXPECT_FALSE(watch.requests[2].window_on_screen);
  g_autoptr(WebKitSettings) defaults = webkit_settings_new();
  EXPECT_EQ(watch.requests[0].acceleration, webkit_settings_get_hardware_acceleration_policy(defaults))
      << "the outside page keeps the engine's default";
  EXPECT_EQ(watch.requests[1].acceleration, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(watch.requests[2].acceleration, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  const auto bar_widget = GTK_WIDGET(std::static_pointer_cast<GtkAppView>(bar)->widget());
  EXPECT_EQ(gtk_widget_get_parent(bar_widget),
            GTK_WIDGET(std::static_pointer_cast<GtkAppWindow>(main)->layout()));
  // Generous: fresh web processes start slowly on a loaded machine.
  ASSERT_TRUE(pump_until([&] { return watch.finished >= 3 || !watch.terminated.empty(); }, 120s))
      << watch.finished << " load(s) finished";
  EXPECT_TRUE(watch.terminated.empty()) << "web process of `" << watch.terminated.front() << "` ended";
  EXPECT_EQ(bar->position().value(), (PhysicalPosition{0, 0}));
  int width = 0, height = 0;
  gtk_widget_get_size_request(bar_widget, &width, &height);
  EXPECT_EQ(width, 400 / gdk_scale());
  EXPECT_EQ(height, 38 / gdk_scale());
}

// Acceleration off must reach the engine before the pages' process sets up
// their drawing: otherwise the process runs a GL compositor (and on a machine
// without a GPU, Mesa's software rasteriser) for two static pages.
TEST_F(StartUp, PackagedPagesWebProcessRunsNoCompositor) {
  const auto before = own_web_processes();
  ViewWatch watch;
  ShellWindows windows;
  ASSERT_NO_FATAL_FAILURE(start_shell_windows(watch, windows));
  ASSERT_TRUE(windows.main->show().ok());
  const auto main_window = std::static_pointer_cast<GtkAppWindow>(windows.main);
  ASSERT_TRUE(pump_until([&] { return main_window->mapped_by_server(); }, 30s));
  // Both pages painted on screen for a while.
  pump_until([] { return false; }, 500ms);

  const auto started = web_processes_since(before);
  ASSERT_EQ(started.size(), 1u) << "the packaged pages share one web process";
  for (const auto& name : thread_names(*started.begin()))
    EXPECT_EQ(name.find("Compositor"), std::string::npos) << "thread `" << name << "`";
}

// Killed during start-up (as the kernel's memory killer would end it), the
// packaged pages' web process comes back by itself: both views load their
// pages again, together in one new process.
TEST_F(StartUp, PackagedPagesKilledDuringStartUpComeBackInOneProcess) {
  const auto before = own_web_processes();
  ViewWatch watch;
  ShellWindows windows;
  ASSERT_NO_FATAL_FAILURE(start_shell_windows(watch, windows));
  const auto first = web_processes_since(before);
  ASSERT_EQ(first.size(), 1u);

  ::kill(*first.begin(), SIGKILL);
  ASSERT_TRUE(pump_until([&] { return watch.terminated.size() == 2; }, 60s)) << watch.terminated.size();
  ASSERT_TRUE(pump_until([&] { return watch.finished >= 4; }, 120s))
      << watch.finished - 2 << " of the two pages loaded again";
  const auto now = web_processes_since(before);
  ASSERT_EQ(now.size(), 1u) << "the pages came back in processes of their own";
  EXPECT_FALSE(now.contains(*first.begin()));
  for (const auto& view : {app_->get_view("splash"), windows.bar}) {
    const auto uri = view->current_url();
    ASSERT_TRUE(uri.ok());
    EXPECT_EQ(uri.value().href(), "http://pages.localhost/page.html");
  }
}

// Without a shown window, the packaged pages' web process must still come up
// and stay up, with acceleration off from the first page on.
TEST_F(StartUp, PackagedPagesOfAHiddenWindowStartTheirWebProcessWithoutAcceleration) {
  ViewWatch watch;
  auto main = app_->create_window("main", hidden_window());
  ASSERT_TRUE(main.ok());
  auto bar = app_->add_child_view(*main.value(), {"bar", PackagedPage{"page.html"}, {0, 0}, {400, 38}, {}});
  ASSERT_TRUE(bar.ok());
  watch.watch(bar.value());
  auto other =
      app_->add_child_view(*main.value(), {"other", PackagedPage{"hello.txt"}, {0, 38}, {400, 262}, {}});
  ASSERT_TRUE(other.ok());
  watch.watch(other.value());
  ASSERT_TRUE(pump_until([&] { return watch.requests.size() == 2; }, 60s)) << watch.requests.size();
  for (const auto& request : watch.requests) {
    EXPECT_FALSE(request.window_on_screen);
    EXPECT_EQ(request.acceleration, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER) << request.view;
  }
  ASSERT_TRUE(pump_until([&] { return watch.finished >= 2 || !watch.terminated.empty(); }, 120s))
      << watch.finished << " load(s) finished";
  EXPECT_TRUE(watch.terminated.empty()) << "web process of `" << watch.terminated.front() << "` ended";
}

}  // namespace
}  // namespace platform::gtk::testing
