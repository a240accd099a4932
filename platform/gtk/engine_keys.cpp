/*
 * Gives a web view the keys and Ctrl+wheel zoom that an engine usually handles itself.
 * attach_engine_keys stores a KeyState on the view and connects three handlers. Two of them take
 * key presses and scrolls after the engine's own handling. The third takes user messages from the
 * web process, which carry the Alt+Left/Right history keys the engine swallows. engine_key_for
 * maps a key and its held modifiers to an EngineKey, and run_engine_key carries it out. Zoom moves
 * along a fixed table of steps through zoom_level_after. Printing waits for an idle callback that
 * holds only a weak reference to the view.
 */
#include "platform/gtk/engine_keys.h"

#include <array>
#include <cmath>

#include "platform/gtk/find_bar.h"
#include "platform/gtk/webext/messages.h"

namespace platform::gtk {

namespace {

// The zoom steps of the target platform's engine.
constexpr std::array zoom_steps{0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};
// A current level within this distance of a step counts as being on it, so a level stored as
// roughly 0.3333 steps in to 0.5 rather than to 1/3 again.
constexpr double zoom_tolerance = 1e-3;
// One notch of a wheel in smooth-scroll units; a touchpad sends fractions.
constexpr double wheel_notch = 1.0;

// Only these modifiers are compared. Lock keys such as Caps Lock and Num Lock, and the
// mouse-button bits, are masked away so they never keep a shortcut from matching.
constexpr auto held_modifiers =
    static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);

// Per-view state, owned by the view's object data and freed with it by the destroy notify given in
// attach_engine_keys.
struct KeyState {
  bool reloadable = true;
  double wheel_delta = 0;  // smooth scrolling with Ctrl held, not yet a whole notch
};
// Name of the object-data slot that holds the view's KeyState.
constexpr char key_state_key[] = "platform-engine-keys";

// Both the shifted and unshifted keysyms count, since engine_key_for lets Shift through for the
// zoom keys.
std::optional<EngineKey> zoom_key_for(guint keyval) {
  switch (keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add:
      return EngineKey::zoom_in;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract:
      return EngineKey::zoom_out;
    default:
      return std::nullopt;
  }
}

// Upper-case keysyms arrive when Caps Lock is on, which held_modifiers ignores, so both cases map
// to the same key.
std::optional<EngineKey> control_key_for(guint keyval) {
  switch (keyval) {
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
      return EngineKey::zoom_reset;
    case GDK_KEY_r:
    case GDK_KEY_R:
      return EngineKey::reload;
    case GDK_KEY_f:
    case GDK_KEY_F:
      return EngineKey::find;
    case GDK_KEY_p:
    case GDK_KEY_P:
      return EngineKey::print;
    default:
      return std::nullopt;
  }
}

// Reads the view's current level each time instead of keeping its own, so a level set elsewhere is
// stepped from correctly.
void step_zoom(WebKitWebView* view, bool in) {
  webkit_web_view_set_zoom_level(view, zoom_level_after(webkit_web_view_get_zoom_level(view), in));
}

// Idle callback. If the view has gone since the key press it returns without printing. Otherwise
// g_weak_ref_get gives a strong reference, which is held while the dialog runs and dropped after
// it. A toplevel that is not a window gives the dialog no parent.
gboolean open_print_dialog(gpointer data) {
  auto* weak = static_cast<GWeakRef*>(data);
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(weak));
  if (view == nullptr) return G_SOURCE_REMOVE;
  WebKitPrintOperation* operation = webkit_print_operation_new(view);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
  g_object_unref(operation);
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

// Destroy notify of the idle source, so the weak reference is cleared and freed whether or not the
// callback ran.
void free_weak_ref(gpointer data) {
  auto* weak = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(weak);
  delete weak;
}

// The dialog runs a loop of its own; not inside the engine's key dispatch.
void print_later(WebKitWebView* view) {
  // A weak reference, so a pending idle never keeps a closed view alive.
  auto* weak = new GWeakRef;
  g_weak_ref_init(weak, view);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, open_print_dialog, weak, free_weak_ref);
}

// Back and forward check the history first, so at either end they do nothing. Reload is skipped
// for views made not reloadable.
void run_engine_key(WebKitWebView* view, EngineKey key, const KeyState& state) {
  switch (key) {
    case EngineKey::zoom_in:
    case EngineKey::zoom_out:
      step_zoom(view, key == EngineKey::zoom_in);
      break;
    case EngineKey::zoom_reset:
      webkit_web_view_set_zoom_level(view, 1.0);
      break;
    case EngineKey::reload:
      if (state.reloadable) webkit_web_view_reload(view);
      break;
    case EngineKey::back:
      if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
      break;
    case EngineKey::forward:
      if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
      break;
    case EngineKey::find:
      open_find_bar(view);
      break;
    case EngineKey::print:
      print_later(view);
      break;
  }
}

// Precondition: attach_engine_keys has stored the state on this view. Every handler that calls
// this is connected there, after the state is set.
KeyState& key_state(WebKitWebView* view) {
  return *static_cast<KeyState*>(g_object_get_data(G_OBJECT(view), key_state_key));
}

// Connected after the engine's own handler: it sees only the keys the page
// did not take.
gboolean on_key_press_event(GtkWidget* widget, GdkEventKey* event, gpointer) {
  // Back and forward are passed on, with FALSE, even if they were ever to arrive here; only
  // on_user_message_received runs them.
  const auto key = engine_key_for(event->keyval, static_cast<GdkModifierType>(event->state));
  // Alt+Left/Right never arrive here: the engine counts them as handled.
  // The web process reports them (see on_user_message_received).
  if (!key || *key == EngineKey::back || *key == EngineKey::forward) return FALSE;
  // Returning TRUE stops further handlers only for keys that mapped to an engine key.
  auto* view = WEBKIT_WEB_VIEW(widget);
  run_engine_key(view, *key, key_state(view));
  return TRUE;
}

// Discrete wheel clicks zoom at once. Smooth deltas add up in the state until they reach a whole
// notch. For example, touchpad deltas of -0.4, -0.4 and -0.3 sum to -1.1, zoom in once and reset
// to 0. A negative sum means scrolling up, which zooms in.
std::optional<bool> wheel_zoom_direction(const GdkEventScroll* event, KeyState& state) {
  switch (event->direction) {
    case GDK_SCROLL_UP:
      return true;
    case GDK_SCROLL_DOWN:
      return false;
    case GDK_SCROLL_SMOOTH: {
      state.wheel_delta += event->delta_y;
      if (std::abs(state.wheel_delta) < wheel_notch) return std::nullopt;
      const bool in = state.wheel_delta < 0;
      state.wheel_delta = 0;
      return in;
    }
    default:
      return std::nullopt;
  }
}

gboolean on_scroll_event(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  // Exactly Ctrl must be held among the counted modifiers; otherwise the scroll goes on to the
  // page. Once Ctrl is held the event is always consumed, even when no notch is reached, so the
  // page does not scroll meanwhile.
  if ((event->state & held_modifiers) != GDK_CONTROL_MASK) return FALSE;
  auto* view = WEBKIT_WEB_VIEW(widget);
  if (const auto in = wheel_zoom_direction(event, key_state(view))) step_zoom(view, *in);
  return TRUE;
}

// Claims only messages with the history name. A message with that name but a missing or wrongly
// typed payload is still claimed, with TRUE, and does nothing.
gboolean on_user_message_received(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), messages::history_key_name) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::history_key_type)))
    return TRUE;
  gboolean back = FALSE;
  g_variant_get(parameters, "(b)", &back);
  run_engine_key(view, back ? EngineKey::back : EngineKey::forward, key_state(view));
  return TRUE;
}

}  // namespace

// The checks run in this order: F5 with nothing held, Alt alone for history, Ctrl with or without
// Shift for zoom, then exactly Ctrl for the rest. So Ctrl+Shift+plus zooms in, while Ctrl+Shift+R
// gives nullopt.
std::optional<EngineKey> engine_key_for(guint keyval, GdkModifierType state) {
  const auto held = static_cast<GdkModifierType>(state & held_modifiers);
  if (held == 0 && keyval == GDK_KEY_F5) return EngineKey::reload;
  if (held == GDK_MOD1_MASK && keyval == GDK_KEY_Left) return EngineKey::back;
  if (held == GDK_MOD1_MASK && keyval == GDK_KEY_Right) return EngineKey::forward;
  if ((held & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK) {
    if (auto zoom = zoom_key_for(keyval)) return zoom;
  }
  if (held == GDK_CONTROL_MASK) return control_key_for(keyval);
  return std::nullopt;
}

// From 1.0, stepping in gives 1.1 and stepping out gives 0.9. From 1.05, in gives 1.1 and out
// gives 1.0. A level past the table's ends is kept: from 6.0 in stays 6.0, from 5.0 in stays 5.0,
// and from 0.1 out stays 0.1.
double zoom_level_after(double current, bool in) {
  if (in) {
    for (double step : zoom_steps)
      if (step > current + zoom_tolerance) return step;
    return std::max(current, zoom_steps.back());
  }
  for (auto step = zoom_steps.rbegin(); step != zoom_steps.rend(); ++step)
    if (*step < current - zoom_tolerance) return *step;
  return std::min(current, zoom_steps.front());
}

// The state goes on the view first, since every handler reads it. Scroll masks are added so the
// widget receives wheel and smooth-scroll events. The key and scroll handlers run after the
// engine's own, so input the page handled never reaches them.
void attach_engine_keys(WebKitWebView* view, bool reloadable) {
  g_object_set_data_full(G_OBJECT(view), key_state_key, new KeyState{reloadable},
                         [](gpointer data) { delete static_cast<KeyState*>(data); });
  gtk_widget_add_events(GTK_WIDGET(view), GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_press_event), nullptr);
  g_signal_connect_after(view, "scroll-event", G_CALLBACK(on_scroll_event), nullptr);
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message_received), nullptr);
}

}  // namespace platform::gtk
