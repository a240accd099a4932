// The engine keys in a real view: keys given to the window as the server
// would give them, handled after the page has had them.

#include <gtest/gtest.h>

#include "backend_fixture.h"
#include "platform/gtk/engine_keys.h"

namespace platform::gtk::testing {
namespace {

// A toplevel window with one web view that has the engine keys attached, counting load starts and
// finishes and loading a small page at once, so a test can wait for that first load. Copying is
// deleted because the signal handler holds this pointer.
class KeyedView {
 public:
  explicit KeyedView(bool reloadable) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // The test below expects F5 to reload only when reloadable is true.
    attach_engine_keys(view_, reloadable);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    // The view takes focus so that key events given to the window are delivered to it.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    webkit_web_view_load_html(view_, "<!doctype html><p>keys</p>", "http://keys.invalid/");
  }
  ~KeyedView() {
    // The handler is disconnected first, so a load-changed emitted while the window is destroyed
    // cannot reach this object.
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(window_);
  }
  KeyedView(const KeyedView&) = delete;
  KeyedView& operator=(const KeyedView&) = delete;

  WebKitWebView* view() const { return view_; }
  int loads_started() const { return loads_started_; }
  int loads_finished() const { return loads_finished_; }

  void press(guint keyval, GdkModifierType state) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Finds a hardware keycode for the keyval on the display's keymap; when there is none, the
    // event carries keycode 0.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
    // Each press is followed by its release, and both go through gtk_main_do_event as if the event
    // loop had received them.
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      // The event holds its own reference to the window, which gdk_event_free releases.
      event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
      event->key.send_event = TRUE;
      event->key.time = GDK_CURRENT_TIME;
      event->key.state = state;
      event->key.keyval = keyval;
      event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
      gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    g_free(keys);
  }

  // The page's innerWidth, asked of the web process: an answer comes after
  // everything the view sent it before.
  int inner_width() {
    struct Answer {
      bool done = false;
      int width = -1;
    } answer;
    // A length of -1 means the script ends at its NUL; no world name, source URI or cancellable is
    // given.
    webkit_web_view_evaluate_javascript(
        view_, "innerWidth", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Answer*>(data);
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          if (value != nullptr) out->width = jsc_value_to_int32(value);
          g_clear_object(&value);
          out->done = true;
        },
        &answer);
    // Pumps the main loop until the callback has run; when evaluation fails the width stays -1.
    EXPECT_TRUE(pump_until([&] { return answer.done; }));
    return answer.width;
  }

 private:
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* view = static_cast<KeyedView*>(self);
    if (event == WEBKIT_LOAD_STARTED) ++view->loads_started_;
    if (event == WEBKIT_LOAD_FINISHED) ++view->loads_finished_;
  }

  GtkWidget* window_;
  WebKitWebView* view_;
  int loads_started_ = 0;
  int loads_finished_ = 0;
};

class EngineKeysInAView : public ::testing::Test {
 protected:
  // Runs once for the suite; without a display every test stops here.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST_F(EngineKeysInAView, F5ReloadsAReloadableViewOnly) {
  for (const bool reloadable : {true, false}) {
    SCOPED_TRACE(reloadable ? "reloadable" : "loaded once");
    KeyedView page(reloadable);
    ASSERT_TRUE(pump_until([&] { return page.loads_finished() == 1; }));
    // The width before zooming; zooming in enlarges CSS pixels, so innerWidth gets smaller.
    const int width = page.inner_width();
    page.press(GDK_KEY_F5, GdkModifierType{});
    // A zoom key after it: once the page sees the zoom, the F5 before it has
    // been handled and any reload it started has begun.
    page.press(GDK_KEY_plus, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    // inner_width pumps the loop itself, so each check waits for a fresh answer.
    ASSERT_TRUE(pump_until([&] { return page.inner_width() < width; })) << "Ctrl+plus did not zoom";
    if (reloadable) {
      EXPECT_TRUE(pump_until([&] { return page.loads_finished() == 2; })) << "F5 did not reload";
    } else {
      // Only the first load started, so F5 did nothing in a view that is not reloadable.
      EXPECT_EQ(page.loads_started(), 1) << "F5 reloaded a page meant to load once";
    }
  }
}

}  // namespace
}  // namespace platform::gtk::testing
