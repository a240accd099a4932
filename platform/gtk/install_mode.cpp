/*
 * Turns a web engine install mode into one process environment setting. A fixed runtime yields a
 * variable naming a folder resolved against the running executable's folder, which
 * apply_install_mode then sets. Other modes change nothing.
 */
#include "platform/gtk/install_mode.h"

#include <glib.h>

#include <cstdlib>
#include <filesystem>

namespace platform::gtk {

std::optional<std::pair<std::string, std::string>> install_mode_environment(
    const WebEngineInstallMode& mode, const std::string& executable_folder) {
  if (mode.kind != WebEngineInstallMode::Kind::fixed_runtime) return std::nullopt;
  // An absolute fixed_runtime_path replaces the executable folder entirely, by std::filesystem's
  // operator/.
  const std::filesystem::path folder = std::filesystem::path(executable_folder) / mode.fixed_runtime_path;
  return std::pair<std::string, std::string>(engine_folder_variable, folder.string());
}

void apply_install_mode(const WebEngineInstallMode& mode, const std::string& executable_folder) {
  if (const auto variable = install_mode_environment(mode, executable_folder)) {
    g_setenv(variable->first.c_str(), variable->second.c_str(), TRUE);
  }
}

std::string executable_folder() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path().string();
}

}  // namespace platform::gtk
