#include "platform/gtk/engine_defaults.h"

namespace platform::gtk {

void attach_engine_defaults(WebKitWebView* view) { static_cast<void>(view); }

}  // namespace platform::gtk
