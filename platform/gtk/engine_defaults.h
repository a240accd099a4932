#pragma once
// What the target platform's engine gives every page by default and
// WebKitGTK leaves to its host. Attached to every view the platform makes:
// the application's own views and the popup windows that pages open.

#include <webkit2/webkit2.h>

namespace platform::gtk {

struct EngineDefaultOptions {
  // False for a page meant to be loaded once (a packaged page): the reload
  // keys do nothing in its view.
  bool reloadable = true;
};

void attach_engine_defaults(WebKitWebView* view, const EngineDefaultOptions& options = {});

}  // namespace platform::gtk
