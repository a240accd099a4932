// The GTK backend observed from outside: X11 properties, the window
// manager's view, GTK allocations and the backend's own answers.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "backend_fixture.h"
#include "platform/gtk/gtk_view.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/native_status.h"
#include "x11_probe.h"

namespace platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

// Linear search, used on the atom names read from _NET_WM_STATE and similar list properties.
bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// std::get throws std::bad_variant_access if parsing fails, so this is only for literal addresses
// the tests know to be valid.
url::Url parse_url(const char* text) { return std::get<url::Url>(url::parse(text)); }

// Records a non-fatal failure and returns 0 when the window has no native handle, so a test can
// still report its later checks.
std::uint64_t xid_of(Window& window) {
  auto handle = window.native_handle();
  EXPECT_TRUE(handle.ok());
  if (!handle.ok()) return 0;
  EXPECT_TRUE(std::holds_alternative<X11WindowHandle>(handle.value()));
  return std::get<X11WindowHandle>(handle.value()).xid;
}

// Syncs through the probe before each look at the window, pumps the loop between tries, and gives
// up after pump_until's default 30 seconds.
bool wait_viewable(std::uint64_t xid) {
  return pump_until([&] {
    x11_probe::sync();
    return x11_probe::is_viewable(xid);
  });
}

// Waits until the window manager has acted on every request made so far and
// GTK has taken in its answers: a witness window asked to map after those
// requests is mapped after them, and GTK hears of it after their answers.
bool wait_for_window_manager() {
  GtkWidget* witness = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Small, so the witness disturbs as little of the screen as possible.
  gtk_window_set_default_size(GTK_WINDOW(witness), 8, 8);
  // Keeps the witness out of the taskbar while it is briefly shown.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(witness), TRUE);
  bool mapped = false;
  // The unary + turns the capture-less lambda into a plain function pointer, which G_CALLBACK
  // needs; returning FALSE lets GTK's other map-event handlers run.
  g_signal_connect(witness, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer flag) {
                     *static_cast<bool*>(flag) = true;
                     return FALSE;
                   }),
                   &mapped);
  gtk_widget_show(witness);
  // The map is only reported after the window manager has handled the earlier requests, so its
  // arrival is the witness's answer.
  const bool answered = pump_until([&] { return mapped; }, std::chrono::seconds(30));
  // Destroyed whether or not the map arrived, so a timeout leaves no extra window behind.
  gtk_widget_destroy(witness);
  return answered;
}

// The same without a window of this process: a witness of the program's own
// would count in what the window manager does with its windows (focus,
// stacking, iconic group members). GTK's requests go out first, and what the
// manager answered has been taken in afterwards.
bool wait_for_window_manager_unseen() {
  GdkDisplay* display = gdk_display_get_default();
  // The first sync puts GTK's queued requests on the server before the round trip is made.
  gdk_display_sync(display);
  // On failure the pending events are left unread, and the caller's ASSERT stops the test.
  if (!x11_probe::window_manager_round_trip()) return false;
  // The second sync and the non-blocking drain let GTK take in whatever the window manager sent
  // back.
  gdk_display_sync(display);
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  return true;
}

// An unchecked cast: the handle must come from this GTK backend, or using the result is undefined.
std::shared_ptr<GtkAppWindow> backend_window(const WindowHandle& window) {
  return std::static_pointer_cast<GtkAppWindow>(window);
}

TEST_F(Backend, FramelessWindowCarriesItsAttributesAndTheDefaultIcon) {
  WindowAttributes attributes;
  // Non-ASCII UTF-8 bytes, so the check covers the UTF-8 encoding of _NET_WM_NAME, not only ASCII.
  attributes.title = "Attribute test \xc3\xbc";
  attributes.inner_size = {640, 480};
  attributes.min_inner_size = LogicalSize{320, 200};
  attributes.decorations = false;
  attributes.always_on_top = true;
  attributes.skip_taskbar = true;
  auto window = app_->create_window("attributes", attributes);
  ASSERT_TRUE(window.ok()) << window.error().message;
  const auto xid = xid_of(*window.value());
  ASSERT_TRUE(wait_viewable(xid));
  // Attribute sizes are logical; X11 properties and geometry are physical, so each expected value
  // is the logical one times this scale.
  const int scale = gdk_scale();

  EXPECT_EQ(x11_probe::utf8_property(xid, "_NET_WM_NAME"), attributes.title);
  EXPECT_EQ(window.value()->title().value(), attributes.title);

  // _NET_WM_ICON holds the width, the height, and then one cardinal per pixel, row by row.
  const auto icon = x11_probe::cardinal_property(xid, "_NET_WM_ICON");
  ASSERT_GE(icon.size(), 2u + 16 * 16);
  EXPECT_EQ(icon[0], 16u);
  EXPECT_EQ(icon[1], 16u);
  // Index 2 + 16*5 is the first pixel of row 5: red 0x10*5 = 0x50, green 0x80, blue 0x40, alpha
  // 0xff give 0xff508040; the mask keeps only the low 32 bits of the cardinal.
  EXPECT_EQ(icon[2 + 16 * 5] & 0xffffffffu, 0xff508040u) << "row 5 as ARGB";

  // The window manager may add the state after mapping, so this waits first; its result is not
  // asserted because the next lines check it.
  pump_until([&] { return contains(x11_probe::atom_property(xid, "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"); });
  const auto state = x11_probe::atom_property(xid, "_NET_WM_STATE");
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(contains(state, "_NET_WM_STATE_SKIP_PAGER"));

  // Motif hints: field 0 is the flags, where bit value 2 says the decorations field counts, and
  // field 2 is the decorations, 0 meaning none.
  const auto motif = x11_probe::cardinal_property(xid, "_MOTIF_WM_HINTS");
  ASSERT_GE(motif.size(), 3u);
  EXPECT_TRUE(motif[0] & 2u) << "decorations flag";
  EXPECT_EQ(motif[2], 0u) << "no decorations";

  // At scale 2, for example, the 320x200 logical minimum must show up as 640x400 in the size
  // hints.
  const auto hints = x11_probe::size_hints(xid);
  EXPECT_TRUE(hints.has_min);
  EXPECT_EQ(hints.min_width, 320 * scale);
  EXPECT_EQ(hints.min_height, 200 * scale);

  const auto geometry = x11_probe::root_geometry(xid);
  EXPECT_EQ(geometry.width, 640 * scale);
  EXPECT_EQ(geometry.height, 480 * scale);
  // inner_size answers in physical pixels, for example 1280x960 at scale 2.
  EXPECT_EQ(window.value()->inner_size().value(),
            (PhysicalSize{static_cast<std::uint32_t>(640 * scale), static_cast<std::uint32_t>(480 * scale)}));
  EXPECT_EQ(window.value()->scale_factor().value(), static_cast<double>(scale));
  const auto window_state = window.value()->state().value();
  EXPECT_FALSE(window_state.decorated);
  EXPECT_TRUE(window_state.always_on_top);
  EXPECT_TRUE(window_state.visible);
}

TEST_F(Backend, FixedSizeWindowWithItsOwnIcon) {
  // Twenty-four bytes: exactly 2 x 3 pixels of 4 RGBA bytes each.
  static const std::uint8_t pixels[2 * 3 * 4] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                                 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  WindowAttributes attributes;
  attributes.inner_size = {420, 420};
  attributes.resizable = false;
  attributes.transparent = true;
  attributes.icon = Icon{pixels, 2, 3};
  // Built with its own view, unlike the bare create_window of the other tests.
  auto window = app_->create_webview_window("fixed", parse_url("about:blank"), attributes);
  ASSERT_TRUE(window.ok()) << window.error().message;
  const auto xid = xid_of(*window.value());
  ASSERT_TRUE(wait_viewable(xid));
  const int scale = gdk_scale();

  const auto icon = x11_probe::cardinal_property(xid, "_NET_WM_ICON");
  ASSERT_GE(icon.size(), 2u);
  EXPECT_EQ(icon[0], 2u);
  EXPECT_EQ(icon[1], 3u);
  const auto hints = x11_probe::size_hints(xid);
  // A window that is not resizable has minimum and maximum both pinned to its size.
  EXPECT_TRUE(hints.has_min && hints.has_max);
  EXPECT_EQ(hints.min_width, 420 * scale);
  EXPECT_EQ(hints.max_width, 420 * scale);
  EXPECT_EQ(x11_probe::root_geometry(xid).width, 420 * scale);
  // The alpha channel only where a compositor shows it; the test display has none.
  const bool composited = gdk_screen_is_composited(gdk_screen_get_default()) != FALSE;
  // Asking for transparency gives a 32-bit visual only when the screen is composited; otherwise
  // the depth is 24.
  EXPECT_EQ(x11_probe::depth(xid), composited ? 32 : 24) << "composited: " << composited;
  // Not asked for always_on_top, so the ABOVE state must be absent.
  EXPECT_FALSE(contains(x11_probe::atom_property(xid, "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE"));
  EXPECT_FALSE(window.value()->state().value().resizable);
}

TEST_F(Backend, InvalidIconFailsTheCreation) {
  static const std::uint8_t pixels[10] = {};
  WindowAttributes attributes;
  // A 2x2 RGBA icon needs 2*2*4 = 16 bytes, and only 10 are given.
  attributes.icon = Icon{pixels, 2, 2};
  auto window = app_->create_window("bad-icon", attributes);
  ASSERT_FALSE(window.ok());
  EXPECT_EQ(window.error().message, "invalid icon: 10 bytes for 2x2 RGBA pixels");
  // A failed creation leaves nothing registered under its label.
  EXPECT_TRUE(app_->window_labels().empty());

  const auto& valid = default_icon_pixels();
  // 100 bytes where 16*16*4 = 1024 are needed: the default icon is checked when a window uses it,
  // not only an icon passed in the attributes.
  context_.default_window_icon = Icon{std::span(valid).first(100), 16, 16};
  EXPECT_FALSE(app_->create_window("bad-default-icon", WindowAttributes{}).ok());
}

TEST_F(Backend, HiddenWindowStaysUnmappedUntilShown) {
  WindowAttributes attributes;
  attributes.visible = false;
  attributes.decorations = false;
  auto window = app_->create_window("hidden", attributes);
  ASSERT_TRUE(window.ok());
  const auto xid = xid_of(*window.value());
  // The native window exists before it is ever mapped.
  EXPECT_NE(xid, 0u) << "a hidden window has a native handle too";
  // Once the witness has been mapped, any map request for this window would have been handled too,
  // so "not viewable" here means it was never asked for.
  ASSERT_TRUE(wait_for_window_manager());
  x11_probe::sync();
  EXPECT_FALSE(x11_probe::is_viewable(xid));
  EXPECT_FALSE(window.value()->state().value().visible);

  ASSERT_TRUE(window.value()->show().ok());
  // show updates the reported state synchronously, before any X event comes back.
  EXPECT_TRUE(window.value()->state().value().visible) << "show takes effect before it returns";
  EXPECT_TRUE(wait_viewable(xid));
}

TEST_F(Backend, CenteredWindowSitsInTheMiddleOfTheWorkArea) {
  WindowAttributes attributes;
  attributes.inner_size = {400, 300};
  attributes.decorations = false;
  attributes.centered = true;
  auto window = app_->create_window("centered", attributes);
  ASSERT_TRUE(window.ok());
  const auto xid = xid_of(*window.value());
  ASSERT_TRUE(wait_viewable(xid));
  const auto monitor = app_->primary_monitor();
  ASSERT_TRUE(monitor.ok());
  const int scale = gdk_scale();
  const auto& area = monitor.value();
  // Centred in the work area, not the whole monitor: on a 1920-wide work area at x 0 and scale 1,
  // x = (1920 - 400) / 2 = 760, using integer division.
  const int expected_x =
      area.work_area_position.x + (static_cast<int>(area.work_area_size.width) - 400 * scale) / 2;
  const int expected_y =
      area.work_area_position.y + (static_cast<int>(area.work_area_size.height) - 300 * scale) / 2;
  // The window manager may move the window after it is mapped; the tolerance of one scale step
  // allows for logical positions rounded to physical pixels.
  pump_until([&] { return std::abs(x11_probe::root_geometry(xid).x - expected_x) <= scale; });
  const auto geometry = x11_probe::root_geometry(xid);
  EXPECT_NEAR(geometry.x, expected_x, scale);
  EXPECT_NEAR(geometry.y, expected_y, scale);
}

TEST_F(Backend, ChildViewsArePlacedAtPhysicalBounds) {
  const int scale = gdk_scale();
  const auto uscale = static_cast<std::uint32_t>(scale);
  WindowAttributes attributes;
  attributes.inner_size = {600, 400};  // fits the screen at scale 2 too
  attributes.decorations = false;
  auto window = app_->create_window("host", attributes);
  ASSERT_TRUE(window.ok());
  // 38 logical pixels of title strip, given in physical pixels as child view bounds are.
  const auto bar_height = static_cast<std::uint32_t>(38 * scale);
  ChildViewOptions strip{"strip", parse_url("about:blank"), {0, 0}, {600u * uscale, bar_height}, nullptr};
  // The body starts below the strip and takes the rest of the height: 400*scale - 38*scale.
  ChildViewOptions body{"body",
                        parse_url("about:blank"),
                        {0, static_cast<std::int32_t>(bar_height)},
                        {600u * uscale, 400u * uscale - bar_height},
                        nullptr};
  auto strip_view = app_->add_child_view(*window.value(), strip);
  auto body_view = app_->add_child_view(*window.value(), body);
  ASSERT_TRUE(strip_view.ok()) << strip_view.error().message;
  ASSERT_TRUE(body_view.ok()) << body_view.error().message;
  ASSERT_TRUE(wait_viewable(xid_of(*window.value())));

  auto* body_widget = GTK_WIDGET(std::static_pointer_cast<GtkAppView>(body_view.value())->widget());
  // Allocations are logical, so they must settle at y 38 whatever the scale; the result is checked
  // by the EXPECTs below.
  pump_until([&] {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(body_widget, &allocation);
    return allocation.y == 38;
  });
  GtkAllocation allocation{};
  gtk_widget_get_allocation(body_widget, &allocation);
  EXPECT_EQ(allocation.x, 0);
  EXPECT_EQ(allocation.y, 38) << "logical = physical / scale";
  EXPECT_EQ(allocation.width, 600);
  // (400*scale - 38*scale) / scale = 362 logical pixels.
  EXPECT_EQ(allocation.height, 362);
  // Position and size read back exactly as given, in physical pixels.
  EXPECT_EQ(body_view.value()->position().value(), body.position);
  EXPECT_EQ(body_view.value()->size().value(), body.size);
  EXPECT_EQ(body_view.value()->window_label(), "host");

  // Moved and shrunk later: no automatic resizing, the bounds are the ones set.
  ASSERT_TRUE(body_view.value()->set_position({0, 100 * scale}).ok());
  ASSERT_TRUE(body_view.value()->set_size({300u * uscale, 200u * uscale}).ok());
  pump_until([&] {
    gtk_widget_get_allocation(body_widget, &allocation);
    return allocation.y == 100 && allocation.width == 300;
  });
  EXPECT_EQ(allocation.y, 100);
  EXPECT_EQ(allocation.width, 300);
  EXPECT_EQ(allocation.height, 200);

  // A child view does not keep the window from shrinking below it.
  ASSERT_TRUE(body_view.value()->set_size({2000u * uscale, 2000u * uscale}).ok());
  // A window that grew for its child would have done so before the child got its size.
  EXPECT_TRUE(pump_until([&] {
    gtk_widget_get_allocation(body_widget, &allocation);
    return allocation.width == 2000;
  }));
  // Lets the window manager act on any resize GTK may have asked for before the size is read.
  ASSERT_TRUE(wait_for_window_manager());
  EXPECT_EQ(window.value()->inner_size().value(), (PhysicalSize{600u * uscale, 400u * uscale}));
  EXPECT_EQ(x11_probe::root_geometry(xid_of(*window.value())).width, 600 * scale);
}

TEST_F(Backend, RegistryKeepsLabelsUnique) {
  // A window with its own view: the window and its view both take the label "own", as view_labels
  // shows below.
  auto own = app_->create_webview_window("own", parse_url("about:blank"), WindowAttributes{});
  ASSERT_TRUE(own.ok());
  auto bare = app_->create_window("bare", WindowAttributes{});
  ASSERT_TRUE(bare.ok());
  auto child =
      app_->add_child_view(*bare.value(), {"child", parse_url("about:blank"), {}, {10, 10}, nullptr});
  ASSERT_TRUE(child.ok());

  EXPECT_FALSE(app_->create_window("own", WindowAttributes{}).ok()) << "window label taken";
  // The window label is free, but its own view would take "child", which a view already holds.
  EXPECT_FALSE(app_->create_webview_window("child", parse_url("about:blank"), WindowAttributes{}).ok())
      << "view label taken";
  // Labels are checked against views across windows: "own" is taken by the other window's own
  // view.
  EXPECT_FALSE(app_->add_child_view(*bare.value(), {"own", parse_url("about:blank"), {}, {}, nullptr}).ok());
  EXPECT_FALSE(app_->add_child_view(*own.value(), {"other", parse_url("about:blank"), {}, {}, nullptr}).ok())
      << "a window with its own view has no layout for children";

  // Only a window made with its own view is returned here; a bare window gives nullptr.
  EXPECT_EQ(app_->get_webview_window("own"), own.value());
  EXPECT_EQ(app_->get_webview_window("bare"), nullptr);
  EXPECT_EQ(app_->get_webview_window("child"), nullptr) << "the view exists, but not as its window's own";
  EXPECT_EQ(app_->get_window("bare"), bare.value());
  EXPECT_EQ(app_->get_view("child"), child.value());
  // Not in creation order: "own" was made first, yet "bare" comes first.
  EXPECT_EQ(app_->window_labels(), (std::vector<std::string>{"bare", "own"}));
  EXPECT_EQ(app_->view_labels(), (std::vector<std::string>{"child", "own"}));
}

TEST_F(Backend, CloseRequestRunsListenersThenDestroysWindowAndViews) {
  auto window = app_->create_window("closing", WindowAttributes{});
  ASSERT_TRUE(window.ok());
  auto view =
      app_->add_child_view(*window.value(), {"inside", parse_url("about:blank"), {}, {50, 50}, nullptr});
  ASSERT_TRUE(view.ok());
  std::vector<WindowEventKind> events;
  // Only the two close-related kinds are recorded, so resize or focus events cannot change the
  // expected list.
  window.value()->on_window_event([&](const WindowEvent& event) {
    if (event.kind == WindowEventKind::close_requested || event.kind == WindowEventKind::destroyed) {
      events.push_back(event.kind);
    }
  });
  bool last_window_gone = false;
  app_->on_last_window_destroyed([&] { last_window_gone = true; });

  // request_close returns before any listener runs or the window is removed.
  ASSERT_TRUE(window.value()->request_close().ok());
  EXPECT_TRUE(events.empty()) << "the close is queued, not carried out at once";
  EXPECT_NE(app_->get_window("closing"), nullptr);
  // The queued close runs on the event loop, so the test pumps until the label is gone.
  ASSERT_TRUE(pump_until([&] { return app_->get_window("closing") == nullptr; }));

  EXPECT_EQ(events,
            (std::vector<WindowEventKind>{WindowEventKind::close_requested, WindowEventKind::destroyed}));
  // Destroying a window also removes the child views it held from the registry.
  EXPECT_EQ(app_->get_view("inside"), nullptr);
  EXPECT_TRUE(last_window_gone);
  // The handles outlive the widgets; every operation now fails.
  EXPECT_FALSE(window.value()->title().ok());
  EXPECT_FALSE(window.value()->request_close().ok());
  EXPECT_FALSE(window.value()->native_handle().ok());
  EXPECT_FALSE(view.value()->set_size({1, 1}).ok());
  EXPECT_FALSE(view.value()->eval("1").ok());
}

TEST_F(Backend, MaximizeToggledTwiceFlipsEachTime) {
  WindowAttributes attributes;
  attributes.inner_size = {500, 400};
  attributes.decorations = false;
  auto window = app_->create_window("toggling", attributes);
  ASSERT_TRUE(window.ok());
  const auto xid = xid_of(*window.value());
  ASSERT_TRUE(wait_viewable(xid));
  auto& w = *window.value();

  // ASSERT_* inside this lambda only returns from the lambda, so a failed toggle records a fatal
  // failure but the test body goes on.
  const auto toggle = [&] {
    auto maximized = w.is_maximized();
    ASSERT_TRUE(maximized.ok());
    ASSERT_TRUE((maximized.value() ? w.unmaximize() : w.maximize()).ok());
  };
  ASSERT_FALSE(w.is_maximized().value());
  toggle();
  // The backend answers from the state it asked for, not from the window manager's reply.
  EXPECT_TRUE(w.is_maximized().value()) << "answered at once, before the window manager confirms";
  toggle();
  EXPECT_FALSE(w.is_maximized().value()) << "a toggle right after a toggle flips back";

  // Once the window manager has handled both requests, its replies must not bring back the first
  // toggle's state.
  ASSERT_TRUE(wait_for_window_manager());
  EXPECT_FALSE(w.is_maximized().value());
  toggle();
  // This time the window manager's state is awaited, which shows the request reached it.
  ASSERT_TRUE(pump_until([&] {
    return contains(x11_probe::atom_property(xid, "_NET_WM_STATE"), "_NET_WM_STATE_MAXIMIZED_VERT");
  }));
  // The geometry may follow the state change later; this wait is not asserted, the EXPECT below
  // checks the width.
  pump_until([&] { return x11_probe::root_geometry(xid).width > 500 * gdk_scale(); });
  EXPECT_TRUE(w.is_maximized().value());
  EXPECT_GT(x11_probe::root_geometry(xid).width, 500 * gdk_scale());
  toggle();
  ASSERT_TRUE(pump_until([&] {
    return !contains(x11_probe::atom_property(xid, "_NET_WM_STATE"), "_NET_WM_STATE_MAXIMIZED_VERT");
  }));
  EXPECT_FALSE(w.is_maximized().value());
}

TEST_F(Backend, MinimizeIconifiesTheWindow) {
  auto window = app_->create_window("minimizing", WindowAttributes{});
  ASSERT_TRUE(window.ok());
  const auto xid = xid_of(*window.value());
  ASSERT_TRUE(wait_viewable(xid));
  ASSERT_TRUE(window.value()->minimize().ok());
  // Both the window manager's _NET_WM_STATE and the backend's own state must report the minimised
  // window.
  EXPECT_TRUE(pump_until(
      [&] { return contains(x11_probe::atom_property(xid, "_NET_WM_STATE"), "_NET_WM_STATE_HIDDEN"); }));
  EXPECT_TRUE(pump_until([&] { return window.value()->state().value().minimized; }));
}

TEST_F(Backend, ResizeEventsReportPhysicalSizes) {
  auto window = app_->create_window("resizing", WindowAttributes{});
  ASSERT_TRUE(window.ok());
  std::vector<PhysicalSize> sizes;
  window.value()->on_window_event([&](const WindowEvent& event) {
    if (event.kind == WindowEventKind::resized) sizes.push_back(event.size);
  });
  ASSERT_TRUE(wait_viewable(xid_of(*window.value())));
  // gtk_window_resize takes logical pixels; at scale 2 the reported size should be 1400x1000.
  gtk_window_resize(backend_window(window.value())->widget(), 700, 500);
  const int scale = gdk_scale();
  const auto uscale = static_cast<std::uint32_t>(scale);
  const PhysicalSize expected{700u * uscale, 500u * uscale};
  // Intermediate sizes may be reported along the way, so only the last report has to match.
  EXPECT_TRUE(pump_until([&] { return !sizes.empty() && sizes.back() == expected; }));
  EXPECT_EQ(window.value()->inner_size().value(), expected);
}

TEST_F(Backend, RoundedCornersShapeTheWindow) {
  WindowAttributes attributes;
  attributes.inner_size = {300, 200};
  attributes.decorations = false;
  auto window = app_->create_window("rounded", attributes);
  ASSERT_TRUE(window.ok());
  const auto xid = xid_of(*window.value());
  ASSERT_TRUE(wait_viewable(xid));

  // A status of 0 means the preference was applied.
  EXPECT_EQ(app_->set_window_corner_preference(X11WindowHandle{xid}, CornerPreference::round), 0);
  // More than one rectangle in the bounding shape means something has been cut from the full
  // window area.
  const auto shape_count = [&] {
    x11_probe::sync();
    return x11_probe::bounding_shape(xid).size();
  };
  EXPECT_TRUE(pump_until([&] { return shape_count() > 1; }));
  const auto shape = x11_probe::bounding_shape(xid);
  EXPECT_GT(shape.size(), 1u);
  // A rectangle that covers the window's origin would mean the top-left corner is still filled.
  const bool corner_covered = std::any_of(shape.begin(), shape.end(), [](const x11_probe::Rect& r) {
    return r.x <= 0 && r.y <= 0 && r.width > 0 && r.height > 0;
  });
  EXPECT_FALSE(corner_covered) << "the top-left pixel is cut away";

  // Re-applied when the window changes size.
  gtk_window_resize(backend_window(window.value())->widget(), 400, 250);
  const int scale = gdk_scale();
  EXPECT_TRUE(pump_until([&] {
    x11_probe::sync();
    int bottom = 0;
    // The shape's bottom is the largest y + height over all its rectangles.
    for (const auto& r : x11_probe::bounding_shape(xid)) bottom = std::max(bottom, r.y + r.height);
    return bottom == 250 * scale;
  }));

  // Asking for square corners goes back to a single rectangle.
  EXPECT_EQ(app_->set_window_corner_preference(X11WindowHandle{xid}, CornerPreference::do_not_round), 0);
  EXPECT_TRUE(pump_until([&] { return shape_count() == 1; }));
}

TEST_F(Backend, RoundedCornersAreSquareWhileMaximisedAndRoundAgainWhenRestored) {
  WindowAttributes attributes;
  attributes.inner_size = {300, 200};
  attributes.decorations = false;
  auto window = app_->create_window("rounded", attributes);
  ASSERT_TRUE(window.ok());
  auto& w = *window.value();
  const auto xid = xid_of(w);
  ASSERT_TRUE(wait_viewable(xid));
  ASSERT_EQ(app_->set_window_corner_preference(X11WindowHandle{xid}, CornerPreference::round), 0);
  // Square: the server's shape is one rectangle, the whole window.
  const auto square = [&] {
    x11_probe::sync();
    const auto shape = x11_probe::bounding_shape(xid);
    const auto size = x11_probe::root_geometry(xid);
    return shape.size() == 1 && shape[0].x == 0 && shape[0].y == 0 && shape[0].width == size.width &&
           shape[0].height == size.height;
  };
  // Starts from a rounded shape, so the first maximise must change something.
  ASSERT_TRUE(pump_until([&] { return !square(); }));

  // Each step acts on the window and names the shape expected afterwards: square while maximised
  // or full screen, rounded otherwise.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool square;
  };
  GtkWindow* gtk = backend_window(window.value())->widget();
  const Step steps[] = {
      {"maximised", [&] { (void)w.maximize(); }, true},
      {"restored", [&] { (void)w.unmaximize(); }, false},
      {"full screen", [&] { gtk_window_fullscreen(gtk); }, true},
      {"out of full screen", [&] { gtk_window_unfullscreen(gtk); }, false},
  };
  for (const auto& step : steps) {
    step.act();
    // The first check can pass before the window manager's resize arrives; the round trip and
    // second check make sure it still holds once the resize has come.
    EXPECT_TRUE(pump_until([&] { return square() == step.square; })) << step.what;
    // And it is so once the window manager has finished resizing it (the
    // resize may come after the state change, and the shape follows it).
    ASSERT_TRUE(wait_for_window_manager_unseen()) << step.what;
    EXPECT_TRUE(pump_until([&] { return square() == step.square; })) << step.what << ", after the resize";
  }
}

TEST_F(Backend, LaterFocusNeverRestoresAMinimisedWindowOrRaisesItOverAnotherApplication) {
  WindowAttributes attributes;
  attributes.visible = false;
  auto window = app_->create_window("revealed", attributes);
  ASSERT_TRUE(window.ok());
  auto& w = *window.value();
  const auto xid = xid_of(w);
  // The root window's _NET_ACTIVE_WINDOW, or 0 when the property is empty.
  const auto active = [] {
    const auto ids = x11_probe::cardinal_property(x11_probe::root(), "_NET_ACTIVE_WINDOW");
    return ids.empty() ? 0ul : ids.front();
  };
  const auto hidden = [&] {
    return contains(x11_probe::atom_property(xid, "_NET_WM_STATE"), "_NET_WM_STATE_HIDDEN");
  };
  // The same pair of calls is used for every reveal, so only the window's state changes between
  // rounds.
  const auto reveal = [&] {
    ASSERT_TRUE(w.show().ok());
    ASSERT_TRUE(w.set_focus().ok());
  };

  // The first reveal shows and focuses the window.
  reveal();
  ASSERT_TRUE(wait_viewable(xid));
  ASSERT_TRUE(pump_until([&] { return active() == xid; })) << "the first reveal did not focus the window";

  // Minimised by the user, it stays minimised through a later reveal.
  ASSERT_TRUE(w.minimize().ok());
  // As the window manager has it, and as this process has heard of it.
  ASSERT_TRUE(pump_until([&] { return hidden() && w.state().value().minimized; }));
  reveal();
  // Waits without a window of this process, so a witness window cannot change focus or stacking.
  ASSERT_TRUE(wait_for_window_manager_unseen());
  x11_probe::sync();
  EXPECT_TRUE(hidden()) << "a later reveal restored the minimised window";
  EXPECT_FALSE(x11_probe::is_viewable(xid));

  // Restored by the user, then another application comes to the front.
  gtk_window_present(backend_window(window.value())->widget());
  ASSERT_TRUE(pump_until([&] { return !hidden() && active() == xid; }));
  // A window of another client, so the focus moves away from this application.
  const auto other = x11_probe::map_other_client_window(400, 300);
  x11_probe::request_activation(other);
  // Waits until the server reports the other window as active and GTK has also heard that this
  // window lost the focus.
  ASSERT_TRUE(pump_until(
      [&] { return active() == other && !gtk_window_is_active(backend_window(window.value())->widget()); }));
  reveal();
  ASSERT_TRUE(wait_for_window_manager_unseen());
  x11_probe::sync();
  EXPECT_EQ(active(), other) << "a later reveal took the focus from the other application";
  // EWMH lists this property in bottom-to-top stacking order, so a larger index means higher on
  // screen.
  const auto stacking = x11_probe::cardinal_property(x11_probe::root(), "_NET_CLIENT_LIST_STACKING");
  const auto position = [&](std::uint64_t id) {
    return std::find(stacking.begin(), stacking.end(), id) - stacking.begin();
  };
  EXPECT_GT(position(other), position(xid)) << "a later reveal raised the window over the other application";
  // Removes the other client's window so it cannot affect later tests.
  x11_probe::destroy_window(other);
}

TEST_F(Backend, TheLastViewPlacedTakesTheKeysAndALaterRevealLeavesThemWhereThePersonPutThem) {
  WindowAttributes attributes;
  attributes.inner_size = {400, 300};
  attributes.visible = false;
  auto window = app_->create_window("keys", attributes);
  ASSERT_TRUE(window.ok());
  auto& w = *window.value();
  GtkWindow* gtk_window = backend_window(window.value())->widget();
  // Each view is 400 wide and 100 high, placed at the given y; returns the view's widget for focus
  // checks.
  const auto add_view = [&](const char* label, std::int32_t y) {
    auto view = app_->add_child_view(w, {label, parse_url("about:blank"), {0, y}, {400, 100}, nullptr});
    EXPECT_TRUE(view.ok());
    return GTK_WIDGET(std::static_pointer_cast<GtkAppView>(view.value())->widget());
  };
  // Placed above it, GTK alone would give the first view the keys.
  GtkWidget* top = add_view("top", 0);
  // The last view placed, which the backend gives the keys on the first reveal.
  GtkWidget* below = add_view("below", 100);
  const auto reveal = [&] {
    ASSERT_TRUE(w.show().ok());
    ASSERT_TRUE(w.set_focus().ok());
  };

  reveal();
  // Focus within the window is only meaningful once the window itself is active.
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(gtk_window) != FALSE; }));
  EXPECT_EQ(gtk_window_get_focus(gtk_window), below) << "the first reveal left the keys out of the last view";
  EXPECT_TRUE(gtk_widget_has_focus(below));

  // The person puts the keys in the other view (a click does this); a later
  // reveal and a view added later leave them there.
  gtk_widget_grab_focus(top);
  reveal();
  // A view added after the person chose, which must not take the keys either.
  add_view("later", 200);
  // Lets any focus change that the reveal or the added view queued arrive before the check.
  ASSERT_TRUE(wait_for_window_manager_unseen());
  EXPECT_EQ(gtk_window_get_focus(gtk_window), top);
}

TEST_F(Backend, CornerPreferenceRefusesForeignWindows) {
  const struct {
    NativeWindowHandle handle;
    std::int32_t status;
  } cases[] = {
      {X11WindowHandle{1}, status_invalid_argument},
      {X11WindowHandle{0}, status_invalid_argument},
      {OtherWindowHandle{"wayland"}, status_not_implemented},
  };
  for (const auto& c : cases) {
    const auto status = app_->set_window_corner_preference(c.handle, CornerPreference::round);
    EXPECT_EQ(status, c.status);
    // Every status this call returns has a description.
    EXPECT_TRUE(app_->describe_status(status).has_value());
  }
  // A code the backend does not describe yields nullopt.
  EXPECT_EQ(app_->describe_status(static_cast<std::int32_t>(0x80000001u)), std::nullopt);
}

TEST_F(Backend, FirstViewCreatesTheDataFolderWithItsParents) {
  // The data folder is the data home plus the app identifier from SetUp.
  const auto folder = data_home_ / "data" / "org.example.backend-test";
  // SetUp removed this tree and created the app, and creating the app makes no folder.
  EXPECT_FALSE(std::filesystem::exists(data_home_)) << "nothing is made before a view exists";
  auto window = app_->create_webview_window("data", parse_url("about:blank"), WindowAttributes{});
  ASSERT_TRUE(window.ok()) << window.error().message;
  // The parents data_home_ and data_home_/data are created along with the folder.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(app_->data_folder(), folder.string());
}

TEST_F(Backend, UnmakeableDataFolderFailsTheViewCreation) {
  std::filesystem::create_directories(data_home_);
  { std::ofstream(data_home_ / "file") << "not a folder"; }
  // Creating the app succeeds, because no folder is made until the first view.
  auto blocked = make_app(data_home_ / "file" / "sub");
  ASSERT_TRUE(blocked);
  auto window = blocked->create_webview_window("blocked", parse_url("about:blank"), WindowAttributes{});
  ASSERT_FALSE(window.ok());
  // The error carries the system's message for a path component that is not a directory.
  EXPECT_NE(window.error().message.find("Not a directory"), std::string::npos) << window.error().message;
  // The failed view creation also leaves no window registered.
  EXPECT_TRUE(blocked->window_labels().empty());
  EXPECT_TRUE(blocked->view_labels().empty());
}

TEST_F(Backend, PageLoadReportsStartedThenFinishedWithTheAddress) {
  auto window = app_->create_window("loading", WindowAttributes{});
  ASSERT_TRUE(window.ok());
  std::vector<PageLoadStage> stages;
  std::string address;
  std::string reporting_label;
  // A data: page, so loading needs no network and no local page server.
  const auto page = parse_url("data:text/html,<title>loaded</title>");
  auto view = app_->add_child_view(
      *window.value(),
      {"loading-view", page, {}, {100, 100}, [&](ViewHandle reporter, const PageLoadPayload& p) {
         stages.push_back(p.stage);
         address = p.url.href();
         reporting_label = reporter->label();
       }});
  ASSERT_TRUE(view.ok());
  // Generous: a fresh web process starts slowly on a loaded machine.
  ASSERT_TRUE(pump_until([&] { return !stages.empty() && stages.back() == PageLoadStage::finished; }, 120s))
      << stages.size() << " stage(s) reported";
  // Exactly one started and one finished report for a single load, in that order.
  EXPECT_EQ(stages, (std::vector<PageLoadStage>{PageLoadStage::started, PageLoadStage::finished}));
  EXPECT_EQ(address, page.href());
  EXPECT_EQ(reporting_label, "loading-view");
  // After the load the view's address is the requested one.
  EXPECT_EQ(view.value()->current_url().value().href(), page.href());
}

TEST_F(Backend, MonitorsAndCursorArePhysical) {
  auto monitors = app_->monitors();
  ASSERT_TRUE(monitors.ok());
  // The test display has one 1920x1080 screen; the size is physical whatever the GDK scale.
  ASSERT_EQ(monitors.value().size(), 1u);
  EXPECT_EQ(monitors.value()[0].size, (PhysicalSize{1920, 1080}));
  EXPECT_EQ(monitors.value()[0].scale_factor, static_cast<double>(gdk_scale()));
  auto primary = app_->primary_monitor();
  ASSERT_TRUE(primary.ok());
  EXPECT_GT(primary.value().work_area_size.width, 0u);
  // The work area fits inside the monitor height.
  EXPECT_LE(primary.value().work_area_size.height, 1080u);
  auto cursor = app_->cursor_position();
  ASSERT_TRUE(cursor.ok());
  EXPECT_GE(cursor.value().x, 0);
  // The cursor position is physical too, so it lies within the monitor's 1920 pixels.
  EXPECT_LT(cursor.value().x, 1920);
}

}  // namespace
}  // namespace platform::gtk::testing

namespace platform::gtk::testing {
namespace {

// Synthetic pointer input through XTEST, as a user would give it.
void xdotool(const std::string& arguments) {
  // Runs xdotool through the shell-style command line, so arguments must be space-separated words.
  const std::string command = "xdotool " + arguments;
  gint status = 0;
  // ASSERTs here only return from this function; the calling step then waits for an event that
  // never comes and reports the timeout.
  ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr)) << command;
  // A zero wait status means xdotool ran and exited with status 0.
  ASSERT_EQ(status, 0) << command;
}

// Generous: each step waits for its own event, which comes late on a busy machine.
constexpr auto step_limit = 30s;

// Pointer input given to a view step by step, each step waiting until it has
// arrived: the view has seen the event, or the window manager, holding the
// pointer for a move or resize, has acted on it. The view's handlers run after
// the backend's, so once the view has seen an event the backend has too. A
// move with no button held matters to no one but the server.
class SyntheticPointer {
 public:
  // The view's handlers count presses and releases and note the last motion; watch_grabs lets the
  // probe tell later whether another client holds the pointer.
  SyntheticPointer(GtkWidget* view, std::uint64_t window) : view_(view), window_(window) {
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), this);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
    x11_probe::watch_grabs(window);
  }
  ~SyntheticPointer() {
    // Runs even after a failed ASSERT, so a later case does not start with the button down.
    xdotool("mouseup 1");  // whatever a failed step left held
    // Removes all three handlers, found by this object as their data, so none outlives the object.
    g_signal_handlers_disconnect_by_data(view_, this);
  }
  SyntheticPointer(const SyntheticPointer&) = delete;
  SyntheticPointer& operator=(const SyntheticPointer&) = delete;

  // To (x, y) on the screen, in physical pixels.
  ::testing::AssertionResult move_to(int x, int y) {
    // The target is in physical screen pixels, as the probe reports the pointer.
    const x11_probe::Point target{x, y};
    // A pointer already there moves nowhere and no view would hear of it.
    if (x11_probe::pointer_position() == target) {
      // Moves one pixel to the right first; if that nudge does not arrive, its failure is returned
      // as it is.
      if (auto nudged = move_to(x + 1, y); !nudged) return nudged;
    }
    // Geometry from before the move, so a move or resize by the window manager can be seen as a
    // change.
    const auto geometry = x11_probe::root_geometry(window_);
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
    return arrived("a move to " + std::to_string(x) + "," + std::to_string(y), [&] {
      // While the window manager holds the pointer the view sees no motion, so arrival is the
      // window changing place or size.
      if (held_by_window_manager()) return changed(geometry, x11_probe::root_geometry(window_));
      if (x11_probe::pointer_position() != target) return false;
      // With the button held the view has the pointer and must have seen it move.
      return !x11_probe::primary_button_down() || seen_at_ == target;
    });
  }

  ::testing::AssertionResult press() {
    // The count before the press, so only a new press counts as arrival.
    const int seen = presses_;
    xdotool("mousedown 1");
    // A press at the window's edge can go straight to the window manager for a resize, and the
    // view never sees it.
    return arrived("a press", [&] { return presses_ > seen || held_by_window_manager(); });
  }

  ::testing::AssertionResult release() {
    const int seen = releases_;
    // Whether a grab was held before the release, so the end of that grab also counts as arrival.
    const bool held = held_by_window_manager();
    xdotool("mouseup 1");
    // A release ending a window manager's grab may never reach the view.
    return arrived("a release", [&] { return releases_ > seen || (held && !held_by_window_manager()); });
  }

  // Until the window manager has taken the pointer for a move or a resize.
  ::testing::AssertionResult wait_until_held_by_window_manager() {
    return arrived("the window manager's grab", [&] { return held_by_window_manager(); });
  }

  int releases() const { return releases_; }
  // True while another client, such as the window manager, holds the pointer away from this
  // window.
  bool held_by_window_manager() const { return x11_probe::pointer_grabbed_away(window_); }

 private:
  ::testing::AssertionResult arrived(const std::string& step, const std::function<bool()>& condition) {
    // On timeout the failure describes where the pointer is, what the view saw and where the
    // window is.
    if (pump_until(condition, step_limit)) return ::testing::AssertionSuccess();
    const auto pointer = x11_probe::pointer_position();
    const auto geometry = x11_probe::root_geometry(window_);
    auto failure = ::testing::AssertionFailure();
    failure << step << " did not arrive: the pointer is at " << pointer.x << "," << pointer.y
            << ", the view saw ";
    if (seen_at_) {
      failure << "it last at " << seen_at_->x << "," << seen_at_->y;
    } else {
      failure << "no motion";
    }
    failure << ", " << presses_ << " presses and " << releases_ << " releases; the window manager "
            << (held_by_window_manager() ? "holds" : "does not hold") << " the pointer; the window is at "
            << geometry.x << "," << geometry.y << " " << geometry.width << "x" << geometry.height;
    return failure;
  }

  // Any difference in position or size counts.
  static bool changed(const x11_probe::Rect& a, const x11_probe::Rect& b) {
    return a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height;
  }
  // GDK reports root coordinates in logical pixels; multiplying by the scale and rounding gives
  // physical ones, e.g. 250.5 at scale 2 becomes 501.
  static x11_probe::Point physical(double x_root, double y_root) {
    const double scale = gdk_scale();
    return {static_cast<int>(std::lround(x_root * scale)), static_cast<int>(std::lround(y_root * scale))};
  }
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    // GTK also sends double- and triple-press events; only the plain press counts, so one click is
    // one press.
    if (event->type == GDK_BUTTON_PRESS) ++static_cast<SyntheticPointer*>(self)->presses_;
    // Returning FALSE lets the view's own handlers see the event too.
    return FALSE;
  }
  static gboolean on_release(GtkWidget*, GdkEventButton*, gpointer self) {
    ++static_cast<SyntheticPointer*>(self)->releases_;
    return FALSE;
  }
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
    // Only the last motion is kept; move_to compares it with its target.
    static_cast<SyntheticPointer*>(self)->seen_at_ = physical(event->x_root, event->y_root);
    return FALSE;
  }
  GtkWidget* view_;
  std::uint64_t window_;
  // Counted over the object's whole life; each step compares them with their values before it.
  int presses_ = 0, releases_ = 0;
  std::optional<x11_probe::Point> seen_at_;
};

// Runs the loop until every idle callback queued so far has run.
bool wait_for_queued_idle_work() {
  bool ran = false;
  g_idle_add(
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &ran);
  // Gives up after the same step_limit as the pointer steps.
  return pump_until([&] { return ran; }, step_limit);
}

class PointerDrag : public Backend {
 protected:
  // A frameless window filled by one child view, mapped at its centred place.
  std::uint64_t open_window(WindowHandle& window) {
    WindowAttributes attributes;
    attributes.inner_size = {400, 300};
    attributes.decorations = false;
    attributes.centered = true;
    auto created = app_->create_window("dragged", attributes);
    EXPECT_TRUE(created.ok());
    window = created.value();
    // The child view's bounds are physical, so 400x300 logical becomes 400*s by 300*s.
    const auto s = static_cast<std::uint32_t>(gdk_scale());
    auto view = app_->add_child_view(
        *window,
        {"surface", std::get<url::Url>(url::parse("about:blank")), {0, 0}, {400 * s, 300 * s}, nullptr});
    EXPECT_TRUE(view.ok());
    if (view.ok()) view_ = std::static_pointer_cast<GtkAppView>(view.value());
    const auto xid = xid_of(*window);
    EXPECT_TRUE(wait_viewable(xid));
    // The window manager may place the window after mapping it.
    const auto area = app_->primary_monitor().value();
    // The same centred place as the centring test, with a tolerance of 1 pixel.
    const int expected_x =
        area.work_area_position.x + (static_cast<int>(area.work_area_size.width) - 400 * gdk_scale()) / 2;
    EXPECT_TRUE(
        pump_until([&] { return std::abs(x11_probe::root_geometry(xid).x - expected_x) <= 1; }, step_limit));
    // Input reaches the view only once it has its place in the window.
    EXPECT_TRUE(pump_until(
        [&] {
          if (!view_) return false;
          GtkWidget* widget = GTK_WIDGET(view_->widget());
          GtkAllocation allocation{};
          gtk_widget_get_allocation(widget, &allocation);
          return gtk_widget_get_mapped(widget) && allocation.width == 400 && allocation.height == 300 &&
                 gdk_window_is_viewable(gtk_widget_get_window(widget));
        },
        step_limit));
    return xid;
  }

  std::shared_ptr<GtkAppView> view_;
};

// Steps: "down", "up", "command" (start_dragging), "move dx dy" from the press
// point and "held" (the window manager has taken the pointer for the move).
struct DragCase {
  // Shown by SCOPED_TRACE so a failure names its case.
  const char* name;
  // Steps run in order; a move's offsets count from the press point, not from the previous move.
  std::vector<std::string> steps;
  bool moves;  // by the last move; otherwise it stays and the view sees the release
};

TEST_F(PointerDrag, StartDraggingMovesOnlyOnceThePointerLeavesTheThresholdWithTheButtonHeld) {
  const std::vector<DragCase> cases = {
      // The fault: a move begun on the press swallows the release, so no click reaches the page.
      {"a click", {"down", "command", "up", "move 150 80"}, false},
      // The fault: a move begun for a press that is over follows the pointer with no button held.
      {"a command after the release", {"down", "up", "command", "move 150 80"}, false},
      // The fault: a wiggle within the threshold already hands the pointer to the window manager.
      {"a wiggle within the threshold", {"down", "command", "move 3 2", "up", "move 150 80"}, false},
      {"a drag after the command",
       {"down", "command", "move 3 2", "move 100 50", "held", "move 150 80", "up"},
       true},
      // The command travels from the page: the pointer may be away before it arrives.
      {"a drag begun before the command",
       {"down", "move 40 30", "command", "held", "move 150 80", "up"},
       true},
  };
  // Each case gets a fresh window and closes it at the end, since every case reuses the same
  // label.
  for (const auto& drag : cases) {
    SCOPED_TRACE(drag.name);
    WindowHandle window;
    const auto xid = open_window(window);
    ASSERT_TRUE(view_);
    const auto before = x11_probe::root_geometry(xid);
    // 100 physical pixels in from the window's top-left corner, away from any edge that would
    // start a resize.
    const int press_x = before.x + 100, press_y = before.y + 100;
    {
      // Scoped so its destructor releases the button and drops its handlers before the window is
      // closed.
      SyntheticPointer pointer(GTK_WIDGET(view_->widget()), xid);
      ASSERT_TRUE(pointer.move_to(press_x, press_y)) << "the pointer at the press point";
      // Keep the last move's offsets, which the final geometry check compares against.
      int dx = 0, dy = 0;
      for (const auto& step : drag.steps) {
        if (step == "down") {
          EXPECT_TRUE(pointer.press()) << step;
        } else if (step == "up") {
          EXPECT_TRUE(pointer.release()) << step;
        } else if (step == "command") {
          // start_dragging is asked for; any idle work queued so far, including work from this
          // call, runs before the next step.
          ASSERT_TRUE(window->start_dragging().ok());
          EXPECT_TRUE(wait_for_queued_idle_work()) << step;
        } else if (step == "held") {
          EXPECT_TRUE(pointer.wait_until_held_by_window_manager()) << step;
        } else {
          // Any other step must be "move dx dy"; a step of any other form fails the case.
          ASSERT_EQ(std::sscanf(step.c_str(), "move %d %d", &dx, &dy), 2) << step;
          EXPECT_TRUE(pointer.move_to(press_x + dx, press_y + dy)) << step;
        }
      }
      if (drag.moves) {
        // Waits until the window has moved past half the last offset, then requires the full
        // offset within 2 pixels.
        EXPECT_TRUE(
            pump_until([&] { return x11_probe::root_geometry(xid).x > before.x + dx / 2; }, step_limit));
        const auto after = x11_probe::root_geometry(xid);
        EXPECT_NEAR(after.x - before.x, dx, 2);
        EXPECT_NEAR(after.y - before.y, dy, 2);
      } else {
        // With no move, the release must have reached the view exactly once.
        EXPECT_EQ(pointer.releases(), 1) << "the view saw " << pointer.releases() << " releases";
        // A move begun by mistake would have reached the window manager by now.
        EXPECT_TRUE(wait_for_window_manager());
        EXPECT_FALSE(pointer.held_by_window_manager());
        const auto after = x11_probe::root_geometry(xid);
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
      }
    }
    // The window has to be gone before the next case can reuse its label.
    EXPECT_TRUE(window->request_close().ok());
    // Drops this case's view handle so nothing of it is held into the next case.
    view_.reset();
    // The close is queued, so the loop runs until the registry is empty.
    pump_until([&] { return app_->window_labels().empty(); });
  }
}

TEST_F(PointerDrag, PressAtTheEdgeOfAFramelessWindowResizesIt) {
  WindowHandle window;
  const auto xid = open_window(window);
  ASSERT_TRUE(view_);
  const auto before = x11_probe::root_geometry(xid);
  {
    SyntheticPointer pointer(GTK_WIDGET(view_->widget()), xid);
    // Two pixels inside the right edge, halfway down.
    ASSERT_TRUE(pointer.move_to(before.x + before.width - 2, before.y + before.height / 2));
    EXPECT_TRUE(pointer.press());
    // The press two pixels inside the edge should go to the window manager, not to the view.
    EXPECT_TRUE(pointer.wait_until_held_by_window_manager()) << "a press at the edge begins a resize";
    // 100 pixels past the right edge while the window manager holds the pointer.
    EXPECT_TRUE(pointer.move_to(before.x + before.width + 100, before.y + before.height / 2));
    EXPECT_TRUE(pointer.release());
  }
  // Grown by more than half the drag, allowing for the window manager's own limits.
  EXPECT_TRUE(
      pump_until([&] { return x11_probe::root_geometry(xid).width > before.width + 50; }, step_limit));
  // A resize from the right edge keeps the left edge in place.
  EXPECT_EQ(x11_probe::root_geometry(xid).x, before.x) << "a resize, not a move";
}

}  // namespace
}  // namespace platform::gtk::testing

namespace platform::gtk::testing {
namespace {

TEST_F(Backend, ThemeChangeIsReportedToEveryWindow) {
  auto window = app_->create_window("themed", WindowAttributes{});
  ASSERT_TRUE(window.ok());
  std::vector<std::string> themes;
  // Records only theme changes, with their theme names, in order.
  window.value()->on_window_event([&](const WindowEvent& event) {
    if (event.kind == WindowEventKind::theme_changed) themes.push_back(event.theme);
  });
  GtkSettings* settings = gtk_settings_get_default();
  // Setting the GTK preference is what starts the change.
  g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  // Answered at once, with no loop iteration in between.
  EXPECT_EQ(window.value()->theme().value(), "dark");
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  // Both changes are reported without pumping the loop, so the events are sent synchronously as
  // the setting changes.
  EXPECT_EQ(themes, (std::vector<std::string>{"dark", "light"}));
}

TEST_F(Backend, CallsFromAnotherThreadRunOnTheMainThread) {
  WindowAttributes attributes;
  attributes.title = "threaded";
  attributes.visible = false;
  auto window = app_->create_window("threaded", attributes);
  ASSERT_TRUE(window.ok());
  // Filled in on the other thread and read only after join, which orders the access.
  std::optional<Result<std::string>> title;
  bool shown = false;
  // Atomic because the main thread polls it while the caller thread may still be running.
  std::atomic<bool> finished{false};
  std::thread caller([&] {
    title.emplace(window.value()->title());
    shown = window.value()->show().ok();
    finished = true;
  });
  // The main thread pumps the loop while it waits, since the caller's calls are carried out there.
  ASSERT_TRUE(pump_until([&] { return finished.load(); }));
  caller.join();
  EXPECT_TRUE(shown);
  ASSERT_TRUE(title->ok());
  EXPECT_EQ(title->value(), "threaded");
  // The show made from the other thread affects the window as the main thread sees it.
  EXPECT_TRUE(window.value()->state().value().visible);
}

}  // namespace
}  // namespace platform::gtk::testing
