#pragma once
// A small find bar for one web view: a search field, the count of matches,
// previous and next. Escape or a click elsewhere closes it and ends the
// search's highlighting.

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Opens the view's find bar (made the first time), its field focused.
void open_find_bar(WebKitWebView* view);

}  // namespace platform::gtk
