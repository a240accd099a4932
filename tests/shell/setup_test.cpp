/*
 * Drives shell::setup_app against a fake platform whose world logs each platform call by name and
 * can be told to fail a named call. Each test builds a FakeApp and lets a prepare callback set
 * reported sizes, scale factors, handles or failures. It then runs setup and checks the call log,
 * the windows left open, their attributes, and the views' content and layout. The layout cases
 * show a title strip of 38 units times the window's scale factor, with the remote view filling the
 * rest of the inner height.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"
#include "src/lib/shell.h"

namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::testing::FakeApp;

// prepare runs on the fresh app before setup_app, so whatever it sets on the fake is in place for
// the first platform call. The app is returned even when setup fails, so tests can still read its
// call log and remaining windows.
std::shared_ptr<FakeApp> run_setup(const std::function<void(FakeApp&)>& prepare, platform::Status& result) {
  auto app = FakeApp::create();
  prepare(*app);
  result = shell::setup_app(app);
  return app;
}

TEST(SetupStep, CreatesTheWindowsAndViewsInOrder) {
  platform::Status result;
  auto app = run_setup([](FakeApp&) {}, result);
  ASSERT_TRUE(result) << result.error().message;
  // The order is pinned: the splash is made and centred before the main window, and the native
  // handle is read before the corner preference. inner_size and scale_factor run twice, once to
  // place the views and again right after the window-event handler is registered. With 1280 by 840
  // at scale 1, the strip is 38 high and the remote view gets 840 - 38 = 802.
  const std::vector<std::string> expected{
      "splash.create_webview_window",
      "splash.center",
      "main.create_window",
      "main.native_handle",
      "app.set_window_corner_preference(2)",
      "main.inner_size",
      "main.scale_factor",
      "titlebar.add_child_view(main 0,0 1280x38)",
      "pellux.add_child_view(main 0,38 1280x802)",
      "main.on_window_event",
      "main.inner_size",
      "main.scale_factor",
      "titlebar.set_position(0,0)",
      "titlebar.set_size(1280x38)",
      "pellux.set_position(0,38)",
      "pellux.set_size(1280x802)",
  };
  EXPECT_EQ(app->world().calls, expected);
  EXPECT_EQ(app->window_labels(), (std::vector<std::string>{"main", "splash"}));
}

TEST(SetupStep, GivesTheWindowsTheirAttributes) {
  platform::Status result;
  auto app = run_setup([](FakeApp&) {}, result);
  ASSERT_TRUE(result);
  const auto& splash = app->fake_window("splash")->attributes();
  EXPECT_EQ(splash.title, "Dravent Pellux");
  EXPECT_EQ(splash.inner_size, (platform::LogicalSize{420, 420}));
  EXPECT_FALSE(splash.min_inner_size.has_value());
  EXPECT_FALSE(splash.resizable);
  EXPECT_FALSE(splash.decorations);
  EXPECT_FALSE(splash.shadow);
  EXPECT_TRUE(splash.transparent);
  EXPECT_TRUE(splash.always_on_top);
  EXPECT_TRUE(splash.skip_taskbar);
  EXPECT_TRUE(splash.centered);
  EXPECT_TRUE(splash.visible);
  EXPECT_FALSE(splash.icon.has_value()) << "the platform's default window icon applies";

  const auto& main = app->fake_window("main")->attributes();
  EXPECT_EQ(main.title, "Dravent Pellux");
  EXPECT_EQ(main.inner_size, (platform::LogicalSize{1280, 840}));
  EXPECT_EQ(main.min_inner_size, (platform::LogicalSize{900, 600}));
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.decorations);
  EXPECT_FALSE(main.shadow);
  EXPECT_TRUE(main.transparent);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_FALSE(main.centered);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.icon.has_value());
}

TEST(SetupStep, LoadsThePagesAndTheRemoteApplication) {
  platform::Status result;
  auto app = run_setup([](FakeApp&) {}, result);
  ASSERT_TRUE(result);
  EXPECT_EQ(std::get<platform::PackagedPage>(app->fake_view("splash")->content()).file_name, "splash.html");
  EXPECT_EQ(std::get<platform::PackagedPage>(app->fake_view("titlebar")->content()).file_name,
            "titlebar.html");
  // The remote view holds a parsed Url rather than a packaged page; only its scheme and path are
  // pinned here.
  const auto& remote = std::get<platform::url::Url>(app->fake_view("pellux")->content());
  EXPECT_EQ(remote.scheme(), "https");
  EXPECT_EQ(remote.pathname(), "/app");
  EXPECT_FALSE(app->fake_view("titlebar")->has_page_load_handler());
  EXPECT_TRUE(app->fake_view("pellux")->has_page_load_handler());
  EXPECT_FALSE(app->fake_window("main")->visible());
}

TEST(SetupStep, LaysTheViewsOutAgainOnResize) {
  platform::Status result;
  auto app = run_setup([](FakeApp&) {}, result);
  ASSERT_TRUE(result);
  auto main = app->fake_window("main");
  // Traced: the strip becomes 38 x 2 = 76 physical pixels, so the remote view starts at y 76 and
  // takes 1000 - 76 = 924. A scale_factor_changed event alone is enough to trigger the new layout.
  main->reported_inner_size = {2000, 1000};
  main->reported_scale_factor = 2.0;
  platform::WindowEvent event;
  event.kind = platform::WindowEventKind::scale_factor_changed;
  main->emit(event);
  EXPECT_EQ(app->fake_view("titlebar")->current_size(), (PhysicalSize{2000, 76}));
  EXPECT_EQ(app->fake_view("pellux")->current_position(), (PhysicalPosition{0, 76}));
  EXPECT_EQ(app->fake_view("pellux")->current_size(), (PhysicalSize{2000, 924}));
}

TEST(SetupStep, StartsTheStripAtTheWindowsScale) {
  platform::Status result;
  auto app = run_setup(
      [](FakeApp& a) {
        // The hook runs for windows the fake creates, so the main window already reports 1600 by
        // 1050 at 1.25 when setup first measures it.
        a.on_window_created = [](platform::testing::FakeWindow& w) {
          w.reported_inner_size = {1600, 1050};
          w.reported_scale_factor = 1.25;
        };
      },
      result);
  ASSERT_TRUE(result);
  // 38 x 1.25 = 47.5 shows up in the log as a 48-pixel strip, leaving 1050 - 48 = 1002 for the
  // remote view.
  EXPECT_NE(std::find(app->world().calls.begin(), app->world().calls.end(),
                      "titlebar.add_child_view(main 0,0 1600x48)"),
            app->world().calls.end());
  EXPECT_NE(std::find(app->world().calls.begin(), app->world().calls.end(),
                      "pellux.add_child_view(main 0,48 1600x1002)"),
            app->world().calls.end());
}

// name becomes the test's suffix; windows_left lists the labels still open after the failed setup,
// showing which earlier windows setup leaves in place.
struct FailureCase {
  const char* name;
  std::function<void(FakeApp&)> prepare;
  std::string expected_error;
  std::vector<std::string> windows_left;
};

class SetupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SetupFailure, EndsWithTheFailingStepsText) {
  platform::Status result;
  auto app = run_setup(GetParam().prepare, result);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, GetParam().expected_error);
  EXPECT_EQ(app->window_labels(), GetParam().windows_left);
}

// The key is a call name without its arguments, so failing titlebar.add_child_view hits the logged
// call whatever position and size it carries.
void fail(FakeApp& app, const char* key, const char* text) { app.world().fail(key, text); }

// A failure before any window exists leaves none. Once the splash exists it stays open through
// later failures, and from the native-handle step on both windows remain.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetupFailure,
    ::testing::Values(FailureCase{"splash_creation",
                                  [](FakeApp& a) { fail(a, "splash.create_webview_window", "no engine"); },
                                  "no engine",
                                  {}},
                      FailureCase{"centre",
                                  [](FakeApp& a) { fail(a, "splash.center", "cannot centre"); },
                                  "cannot centre",
                                  {"splash"}},
                      FailureCase{"main_creation",
                                  [](FakeApp& a) { fail(a, "main.create_window", "no main"); },
                                  "no main",
                                  {"splash"}},
                      FailureCase{"native_handle",
                                  [](FakeApp& a) { fail(a, "main.native_handle", "no handle"); },
                                  "no handle",
                                  {"main", "splash"}},
                      FailureCase{"corner_refused_with_description",
                                  [](FakeApp& a) {
                                    // Casting the unsigned code gives a negative status, which
                                    // setup treats as a refusal; the description table is keyed by
                                    // that same signed value.
                                    a.corner_status = static_cast<std::int32_t>(0x80070057u);
                                    a.status_descriptions[a.corner_status] = "The parameter is incorrect.";
                                  },
                                  "The parameter is incorrect. (0x80070057)",
                                  {"main", "splash"}},
                      FailureCase{
                          "corner_refused_without_description",
                          [](FakeApp& a) { a.corner_status = static_cast<std::int32_t>(0x80004001u); },
                          "0x80004001",
                          {"main", "splash"}},
                      FailureCase{"inner_size",
                                  [](FakeApp& a) { fail(a, "main.inner_size", "no size"); },
                                  "no size",
                                  {"main", "splash"}},
                      FailureCase{"scale_factor",
                                  [](FakeApp& a) { fail(a, "main.scale_factor", "no scale"); },
                                  "no scale",
                                  {"main", "splash"}},
                      FailureCase{"titlebar_view",
                                  [](FakeApp& a) { fail(a, "titlebar.add_child_view", "no titlebar"); },
                                  "no titlebar",
                                  {"main", "splash"}},
                      FailureCase{"pellux_view",
                                  [](FakeApp& a) { fail(a, "pellux.add_child_view", "no pellux"); },
                                  "no pellux",
                                  {"main", "splash"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A handle from another windowing system stops setup before the corner preference is requested,
// with an error that names X11.
TEST(SetupStep, RefusesAWindowHandleOfAnotherSystem) {
  platform::Status result;
  auto app = run_setup(
      [](FakeApp& a) {
        a.on_window_created = [](platform::testing::FakeWindow& w) {
          w.reported_native_handle = platform::OtherWindowHandle{"wayland"};
        };
      },
      result);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("X11"), std::string::npos) << result.error().message;
  for (const auto& call : app->world().calls) EXPECT_NE(call, "app.set_window_corner_preference(2)");
}

TEST(SetupStep, SucceedsWithAZeroOrPositiveCornerStatus) {
  // Zero and positive values up to the largest int32 all count as success; only negative statuses
  // appear among the failure cases.
  for (std::int32_t status : {0, 1, 0x7fffffff}) {
    platform::Status result;
    auto app = run_setup([status](FakeApp& a) { a.corner_status = status; }, result);
    EXPECT_TRUE(result) << status;
  }
}

struct CornerTextCase {
  std::int32_t code;
  std::optional<std::string> description;
  const char* expected;
};

TEST(CornerFailureText, FormatsTheCodeAsEightUpperCaseHexDigits) {
  // -1 prints as FFFFFFFF, so the code is shown as its unsigned 32-bit pattern, and 0x8000000A
  // keeps its leading zeros and upper-case A. With a description the hex follows it in
  // parentheses; without one the hex stands alone.
  const CornerTextCase cases[] = {
      {static_cast<std::int32_t>(0x80070057u), "The parameter is incorrect.",
       "The parameter is incorrect. (0x80070057)"},
      {static_cast<std::int32_t>(0x80004001u), std::nullopt, "0x80004001"},
      {-1, "Unspecified", "Unspecified (0xFFFFFFFF)"},
      {static_cast<std::int32_t>(0x8000000Au), std::nullopt, "0x8000000A"},
      {static_cast<std::int32_t>(0x80000000u), "", " (0x80000000)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::corner_failure_text(c.code, c.description), c.expected);
}

}  // namespace
