/*
 * Derives the folder for an application's browsing data from the user's data home and an
 * identifier, and creates that folder when needed.
 */
#include "platform/gtk/browsing_data.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

namespace platform::gtk {

namespace {
// Owner only: the folder holds the user's cookies.
constexpr int folder_mode = 0700;
}  // namespace

std::optional<std::string> browsing_data_folder(const std::optional<std::string>& data_home,
                                                const std::string& identifier) {
  // An empty data home counts as unknown, just like a missing one, so the result is never the bare
  // identifier as a relative path.
  if (!data_home || data_home->empty()) return std::nullopt;
  gchar* joined = g_build_filename(data_home->c_str(), identifier.c_str(), nullptr);
  std::string folder(joined);
  g_free(joined);
  return folder;
}

std::optional<std::string> user_data_home() {
  const gchar* home = g_get_user_data_dir();
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::string(home);
}

Status ensure_folder(const std::string& folder) {
  // This succeeds when the folder already exists; the mode applies only to folders created here.
  if (g_mkdir_with_parents(folder.c_str(), folder_mode) != 0) {
    // Read errno at once, because the string building below may change it.
    const int code = errno;
    return make_error("failed to create the browsing-data folder " + folder + ": " + std::strerror(code) +
                      " (os error " + std::to_string(code) + ")");
  }
  return {};
}

}  // namespace platform::gtk
