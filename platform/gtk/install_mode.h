#pragma once
// How the web engine's install mode shapes the process environment.

#include <optional>
#include <string>
#include <utility>

#include "platform/core/context.h"

namespace platform::gtk {

inline constexpr const char* engine_folder_variable = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// The variable and value that the mode asks for: only a fixed runtime names
// a folder, the executable's folder joined with the mode's path.
std::optional<std::pair<std::string, std::string>> install_mode_environment(
    const WebEngineInstallMode& mode, const std::string& executable_folder);

// Sets what install_mode_environment asks for; every other mode leaves the
// environment as it is.
void apply_install_mode(const WebEngineInstallMode& mode, const std::string& executable_folder);

// The folder of the running executable, or "" when the system cannot tell.
std::string executable_folder();

}  // namespace platform::gtk
