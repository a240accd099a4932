#pragma once
// The keys a browser engine gives every page and WebKitGTK leaves to its
// host: zoom, reload, history, find and print. They act only on keys and
// wheel turns the page left alone; a page's own preventDefault comes first.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

namespace platform::gtk {

enum class EngineKey { zoom_in, zoom_out, zoom_reset, reload, back, forward, find, print };

// The engine key that a key press stands for, if any. Only the modifiers
// a person holds on purpose count (Ctrl, Shift, Alt, Super); Shift is
// allowed with the zoom keys, where layouts need it to reach plus.
std::optional<EngineKey> engine_key_for(guint keyval, GdkModifierType state);

// The zoom level one step in (`in`) or out from `current`, along the
// engine's fixed steps; at either end of them it stays.
double zoom_level_after(double current, bool in);

// Connects the keys and the Ctrl+wheel zoom to `view`. With `reloadable`
// false the reload keys do nothing there (a page meant to load once).
void attach_engine_keys(WebKitWebView* view, bool reloadable);

}  // namespace platform::gtk
