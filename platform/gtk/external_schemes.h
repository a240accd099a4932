#pragma once
// Navigations to a scheme the engine cannot show (mailto:, tel:, another
// program's scheme) are not loaded: the page stays where it is. After a
// click or key of the person in that page, a small prompt asks whether the
// system's handler for the scheme may open the address, and only then is it
// handed over.

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::gtk {

// The scheme of address, in lower case, when it is one the engine does not
// show itself; nullopt for the engine's own schemes (http, https, file, data,
// blob, about, javascript) and for text without a scheme.
std::optional<std::string> external_scheme_of(std::string_view address);

// Whether the action goes to a scheme the engine does not show; if so, and
// the person's click or key made it, asks whether to hand it to the system.
// The caller keeps the action from loading.
bool offer_to_system_if_external(WebKitWebView* view, WebKitNavigationAction* action);

// Connects the handling to a view's navigation decisions.
void hand_external_schemes_to_system(WebKitWebView* view);

}  // namespace platform::gtk
