/*
 * Attaches to one view the engine key, wheel and history handling and the handover of foreign
 * schemes to the system, with the reload keys on or off as the options say.
 */
#include "platform/gtk/engine_defaults.h"

#include "platform/gtk/engine_keys.h"
#include "platform/gtk/external_schemes.h"

namespace platform::gtk {

void attach_engine_defaults(WebKitWebView* view, const EngineDefaultOptions& options) {
  attach_engine_keys(view, options.reloadable);
  hand_external_schemes_to_system(view);
}

}  // namespace platform::gtk
