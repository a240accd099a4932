#include "platform/gtk/engine_defaults.h"

#include "platform/gtk/engine_keys.h"

namespace platform::gtk {

void attach_engine_defaults(WebKitWebView* view, const EngineDefaultOptions& options) {
  attach_engine_keys(view, options.reloadable);
}

}  // namespace platform::gtk
