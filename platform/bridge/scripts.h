#pragma once
// The page-side scripts, compiled into the program.

#include <string_view>

namespace platform::bridge {

// The global that the bridge defines, fixed once defined.
inline constexpr std::string_view bridge_global = "__SHELL_INTERNALS__";

// Evaluates to a function taking (post, key) that defines
// `__SHELL_INTERNALS__`; the web process extension calls it in every
// document before the page's own scripts.
std::string_view bridge_script();

// Defines the global API object `__SHELL__`, whose `core.invoke` forwards
// to the bridge. Listed by the application as a global page script.
std::string_view page_api_script();

}  // namespace platform::bridge
