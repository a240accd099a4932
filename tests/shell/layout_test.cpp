/*
 * Tests the shell's layout code against a fake app. titlebar_height_px turns a scale factor into
 * the titlebar strip's height. resize_views reads the main window's inner size and then its scale
 * factor, puts the titlebar at the top across the full width, and fills the rest with the pellux
 * view below it. The window-event handler relays out only on resize or scale change. Layout
 * rebuilds a main window with both child views for each test and clears the recorded setup calls.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"
#include "src/lib/shell.h"

namespace {

using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::testing::FakeApp;

struct StripCase {
  double scale;
  std::uint32_t expected;
};

class StripHeight : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripHeight, RoundsHalvesAwayFromZeroAndClamps) {
  EXPECT_EQ(shell::titlebar_height_px(GetParam().scale), GetParam().expected) << "scale " << GetParam().scale;
}

INSTANTIATE_TEST_SUITE_P(Scales, StripHeight,
                         ::testing::Values(StripCase{1.0, 38}, StripCase{1.1, 42}, StripCase{1.25, 48},
                                           StripCase{1.5, 57}, StripCase{1.75, 67}, StripCase{2.0, 76},
                                           StripCase{2.25, 86}, StripCase{2.5, 95}, StripCase{3.0, 114},
                                           StripCase{0.0, 0}, StripCase{-2.0, 0},
                                           StripCase{std::numeric_limits<double>::quiet_NaN(), 0},
                                           StripCase{std::numeric_limits<double>::infinity(), 4294967295u},
                                           StripCase{1e12, 4294967295u}));

// A main window with its two child views, as the setup step leaves them.
struct Layout {
  std::shared_ptr<FakeApp> app = FakeApp::create();
  std::shared_ptr<platform::testing::FakeWindow> main;
  std::shared_ptr<platform::testing::FakeView> titlebar;
  std::shared_ptr<platform::testing::FakeView> pellux;

  // With the fake's default window the tests below expect a 1280x38 strip and a 1280x802 pellux
  // view.
  Layout() {
    (void)app->create_window("main", {});
    (void)app->add_child_view(*app->get_window("main"),
                              {"titlebar", platform::PackagedPage{"t.html"}, {}, {}, {}});
    (void)app->add_child_view(*app->get_window("main"),
                              {"pellux", platform::PackagedPage{"p.html"}, {}, {}, {}});
    main = app->fake_window("main");
    titlebar = app->fake_view("titlebar");
    pellux = app->fake_view("pellux");
    app->world().calls.clear();
  }
  // Passes the same window and views that the event-handler tests share through their shared
  // pointers.
  void resize() { shell::resize_views(*main, *titlebar, *pellux); }
  const std::vector<std::string>& calls() { return app->world().calls; }
};

struct LayoutCase {
  const char* name;
  PhysicalSize client;
  double scale;
  PhysicalSize titlebar;
  PhysicalPosition pellux_at;
  PhysicalSize pellux;
};

class ResizeViews : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ResizeViews, PlacesTheStripAndTheRemoteViewBelowIt) {
  const LayoutCase& c = GetParam();
  Layout layout;
  layout.main->reported_inner_size = c.client;
  layout.main->reported_scale_factor = c.scale;
  layout.resize();
  EXPECT_EQ(layout.titlebar->current_position(), (PhysicalPosition{0, 0}));
  EXPECT_EQ(layout.titlebar->current_size(), c.titlebar);
  EXPECT_EQ(layout.pellux->current_position(), c.pellux_at);
  EXPECT_EQ(layout.pellux->current_size(), c.pellux);
}

// The pellux height is the client height minus the strip: 840 - 38 = 802, 1050 - 48 = 1002. A
// client 30 high clamps to 0 instead of wrapping below zero, and a 0x0 window still gets a 38 px
// strip.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeViews,
    ::testing::Values(LayoutCase{"scale_1", {1280, 840}, 1.0, {1280, 38}, {0, 38}, {1280, 802}},
                      LayoutCase{"scale_1_25", {1600, 1050}, 1.25, {1600, 48}, {0, 48}, {1600, 1002}},
                      LayoutCase{"scale_1_5", {1920, 1260}, 1.5, {1920, 57}, {0, 57}, {1920, 1203}},
                      LayoutCase{"scale_1_75", {2240, 1470}, 1.75, {2240, 67}, {0, 67}, {2240, 1403}},
                      LayoutCase{"scale_2", {2560, 1680}, 2.0, {2560, 76}, {0, 76}, {2560, 1604}},
                      LayoutCase{"minimised_0x0", {0, 0}, 1.0, {0, 38}, {0, 38}, {0, 0}},
                      LayoutCase{"shorter_than_strip", {1280, 30}, 1.0, {1280, 38}, {0, 38}, {1280, 0}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ResizeViews, MakesTwoReadsAndFourCallsInOrder) {
  Layout layout;
  layout.resize();
  // The size is read before the scale, and each view is positioned before it is sized.
  EXPECT_EQ(layout.calls(),
            (std::vector<std::string>{"main.inner_size", "main.scale_factor", "titlebar.set_position(0,0)",
                                      "titlebar.set_size(1280x38)", "pellux.set_position(0,38)",
                                      "pellux.set_size(1280x802)"}));
}

TEST(ResizeViews, FallsBackToAnUnscaledStripWhenTheScaleCannotBeRead) {
  Layout layout;
  layout.main->reported_inner_size = {2560, 1680};
  layout.main->reported_scale_factor = 2.0;
  // An unreadable scale is taken as 1, so the strip is 38 and the pellux view is 1680 - 38 = 1642
  // high.
  layout.app->world().fail("main.scale_factor");
  layout.resize();
  EXPECT_EQ(layout.titlebar->current_size(), (PhysicalSize{2560, 38}));
  EXPECT_EQ(layout.pellux->current_position(), (PhysicalPosition{0, 38}));
  EXPECT_EQ(layout.pellux->current_size(), (PhysicalSize{2560, 1642}));
}

TEST(ResizeViews, MovesNothingWhenTheSizeCannotBeRead) {
  Layout layout;
  layout.app->world().fail("main.inner_size");
  layout.resize();
  // Without a size nothing is laid out, and the scale is not even read.
  EXPECT_EQ(layout.calls(), (std::vector<std::string>{"main.inner_size"}));
}

TEST(ResizeViews, GoesOnAfterAFailingStep) {
  Layout layout;
  layout.app->world().fail("titlebar.set_position");
  layout.resize();
  // A failed step does not stop the rest: all six calls happen, and later steps take effect.
  EXPECT_EQ(layout.calls().size(), 6u);
  EXPECT_EQ(layout.titlebar->current_size(), (PhysicalSize{1280, 38}));
  EXPECT_EQ(layout.pellux->current_position(), (PhysicalPosition{0, 38}));
  EXPECT_EQ(layout.pellux->current_size(), (PhysicalSize{1280, 802}));
}

TEST(WindowEventHandler, LaysOutOnResizeAndScaleChangeOnly) {
  using Kind = platform::WindowEventKind;
  const std::pair<Kind, bool> cases[] = {
      {Kind::resized, true},          {Kind::scale_factor_changed, true}, {Kind::moved, false},
      {Kind::close_requested, false}, {Kind::destroyed, false},           {Kind::focus_changed, false},
      {Kind::theme_changed, false},   {Kind::file_drop, false},
  };
  for (const auto& [kind, lays_out] : cases) {
    Layout layout;
    auto handler = shell::make_window_event_handler(layout.main, layout.titlebar, layout.pellux);
    platform::WindowEvent event;
    event.kind = kind;
    // Ten by ten would give a very different layout, so the expected 1280x802 proves that the
    // window's own size is used.
    event.size = {10, 10};  // the payload is ignored: the window is asked afresh
    handler(event);
    EXPECT_EQ(layout.calls().size(), lays_out ? 6u : 0u) << static_cast<int>(kind);
    if (lays_out) {
      EXPECT_EQ(layout.pellux->current_size(), (PhysicalSize{1280, 802}));
    }
  }
}

TEST(WindowEventHandler, NeverVetoesACloseRequest) {
  auto app = FakeApp::create();
  (void)app->create_window("main", {});
  (void)app->add_child_view(*app->get_window("main"),
                            {"titlebar", platform::PackagedPage{"t.html"}, {}, {}, {}});
  (void)app->add_child_view(*app->get_window("main"),
                            {"pellux", platform::PackagedPage{"p.html"}, {}, {}, {}});
  // The handler is installed on the real window event path; close must still go through once the
  // queue runs.
  app->get_window("main")->on_window_event(shell::make_window_event_handler(
      app->get_window("main"), app->get_view("titlebar"), app->get_view("pellux")));
  ASSERT_TRUE(app->get_window("main")->request_close());
  app->run_pending();
  EXPECT_EQ(app->get_window("main"), nullptr);
}

}  // namespace
