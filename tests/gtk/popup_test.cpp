// Windows that pages open, seen from the backend: real popups of real pages.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "backend_fixture.h"
#include "platform/gtk/gtk_view.h"
#include "platform/gtk/popup_window.h"
#include "tests/support/toplevel_windows.h"

namespace platform::gtk::testing {
namespace {

using namespace std::chrono_literals;

// Takes the window's only child as its web view, so it assumes a bin window whose child is a
// WebKitWebView.
WebKitWebView* view_in(GtkWindow* window) { return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window))); }

// No callback is given, so the result and any script error are dropped and the call returns before
// the script has run; callers wait for its effects by pumping the loop.
void run_script(WebKitWebView* view, const std::string& script) {
  // Scripts the host runs count as a user gesture, which window.open needs.
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

class Popups : public Backend {
 protected:
  // Each test starts from a "main" web view window on about:blank and waits until it has stopped
  // loading, so that scripts run in a settled page.
  void SetUp() override {
    Backend::SetUp();
    auto window = app_->create_webview_window("main", std::get<url::Url>(url::parse("about:blank")), {});
    ASSERT_TRUE(window.ok()) << window.error().message;
    opener_ = std::static_pointer_cast<GtkAppView>(app_->get_view("main"))->widget();
    ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(opener_); }, 120s));
  }

  // Runs `script` in `view` and waits for the one window it opens to be shown.
  GtkWindow* open_from(WebKitWebView* view, const std::string& script) {
    // Windows that existed before the script are left out, so the opened one is found as the
    // difference.
    const auto before = test_support::toplevel_windows();
    run_script(view, script);
    GtkWindow* opened = nullptr;
    pump_until(
        [&] {
          for (GtkWindow* window : test_support::toplevel_windows()) {
            // A new window only counts once it is visible; if two appear, the last one listed
            // wins, and on a timeout nullptr comes back, which callers assert against.
            if (!before.contains(window) && gtk_widget_get_visible(GTK_WIDGET(window))) opened = window;
          }
          return opened != nullptr;
        },
        120s);
    return opened;
  }

  // freed_view is taken by reference so it sees the weak pointer GObject clears when the view is
  // finalized; both the window and its view must be gone.
  static bool closed(GtkWindow* window, const gpointer& freed_view) {
    return !test_support::toplevel_windows().contains(window) && freed_view == nullptr;
  }

  static std::pair<int, int> size_of(GtkWindow* window) {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    return {width, height};
  }

  WebKitWebView* opener_ = nullptr;
};

TEST_F(Popups, OpensSizedAndTitledByItsDocumentOutsideTheRegistryAndClosesItself) {
  GtkWindow* popup = open_from(
      opener_, "window.open('about:blank', 'one', 'width=480,height=360').document.title = 'popup one'");
  ASSERT_NE(popup, nullptr) << "no popup was shown";
  EXPECT_EQ(size_of(popup), (std::pair{480, 360}));
  EXPECT_TRUE(gtk_window_get_decorated(popup));
  EXPECT_TRUE(pump_until([&] { return std::string(gtk_window_get_title(popup)) == "popup one"; }));
  EXPECT_EQ(app_->window_labels(), std::vector<std::string>{"main"});
  EXPECT_EQ(app_->view_labels(), std::vector<std::string>{"main"});

  // The weak pointer sets `view` to null when the view is finalized, which shows that closing
  // freed the view rather than only hiding it.
  gpointer view = view_in(popup);
  g_object_add_weak_pointer(G_OBJECT(view), &view);
  run_script(view_in(popup), "window.close()");
  EXPECT_TRUE(pump_until([&] { return closed(popup, view); })) << "the popup or its view is still there";
  // Removed only while the view still lives, so no weak reference is left pointing at this stack
  // variable after the test.
  if (view != nullptr) g_object_remove_weak_pointer(G_OBJECT(view), &view);
}

TEST_F(Popups, OpenPopupsOfTheirOwnAndTakeTheDefaultSizeWhenTheRequestNamesNone) {
  GtkWindow* first = open_from(opener_, "window.open('about:blank', 'first')");
  ASSERT_NE(first, nullptr) << "no popup was shown";
  GdkRectangle area{};
  // Monitor 0's work area bounds the default size, so on a small screen the expected size is the
  // area instead.
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  EXPECT_EQ(size_of(first), (std::pair{std::min(PopupWindows::default_width, area.width),
                                       std::min(PopupWindows::default_height, area.height)}));
  GtkWindow* second =
      open_from(view_in(first), "window.open('about:blank', 'second', 'width=300,height=200')");
  ASSERT_NE(second, nullptr) << "a popup's page could not open a popup";
  EXPECT_EQ(size_of(second), (std::pair{300, 200}));

  // Its own close button closes it, and the other stays.
  gpointer view = view_in(second);
  g_object_add_weak_pointer(G_OBJECT(view), &view);
  // gtk_window_close acts like the title bar's close button, unlike destroying the window
  // directly.
  gtk_window_close(second);
  EXPECT_TRUE(pump_until([&] { return closed(second, view); })) << "the popup or its view is still there";
  if (view != nullptr) g_object_remove_weak_pointer(G_OBJECT(view), &view);
  EXPECT_TRUE(test_support::toplevel_windows().contains(first));
}

TEST_F(Popups, TheLastOwnWindowTakesThePopupsWithIt) {
  bool ended = false;
  // The callback runs once the app's last own window is gone; the popup must not count as one and
  // must itself be gone afterwards.
  app_->on_last_window_destroyed([&] { ended = true; });
  GtkWindow* popup = open_from(opener_, "window.open('about:blank', 'one', 'width=480,height=360')");
  ASSERT_NE(popup, nullptr) << "no popup was shown";
  ASSERT_TRUE(app_->get_window("main")->request_close().ok());
  EXPECT_TRUE(pump_until([&] { return ended; })) << "a popup kept the application from ending";
  EXPECT_FALSE(test_support::toplevel_windows().contains(popup));
}

}  // namespace
}  // namespace platform::gtk::testing
