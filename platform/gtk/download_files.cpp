/*
 * Handles a download's files on disk: the download folder, a private staging folder inside it, and
 * the final move out of staging. move_to_free_name tries the name, then "name (1)", "name (2)" and
 * so on, placing each candidate with place_without_replacing. A name taken at the same moment
 * therefore yields EEXIST and the next number is tried. remove_staging_folder empties and deletes
 * the staging folder.
 */
#include "platform/gtk/download_files.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/gtk/download_names.h"

namespace platform::gtk {

namespace {

constexpr int max_numbered_names = 9999;

Error errno_error(std::string_view what, const std::string& path, int number) {
  std::string message(what);
  message += " " + path + ": " + std::strerror(number);
  return make_error(message);
}

// 0, or the errno of the failure (EEXIST when to is taken). The rename keeps
// an existing file in place; where the file system cannot rename that way, a
// hard link, which never replaces either, takes its place.
int place_without_replacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the flag or the call is not supported here. Any other error, such as
  // EEXIST or EACCES, is returned unchanged.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link fails with EEXIST when to already exists, which keeps the no-replace rule on this path
  // too.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

std::string in_folder(const std::string& folder, const std::string& name) {
  g_autofree char* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
  return path;
}

}  // namespace

Status ensure_download_folder(const std::string& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0)
    return errno_error("cannot make the download folder", folder, errno);
  return {};
}

Result<std::string> make_staging_folder(const std::string& folder) {
  std::string pattern = in_folder(folder, ".download-XXXXXX");
  // g_mkdtemp_full replaces the XXXXXX in place in pattern's buffer, so pattern then holds the
  // created path.
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr)
    return errno_error("cannot make a staging folder in", folder, errno);
  return pattern;
}

Result<std::string> move_to_free_name(const std::string& from, const std::string& folder,
                                      const std::string& name) {
  // Tries numbers 0 to 9999 inclusive, which is 10000 names; 0 is the plain name.
  for (int number = 0; number <= max_numbered_names; ++number) {
    const std::string to = in_folder(folder, numbered_download_name(name, number));
    const int failure = place_without_replacing(from, to);
    if (failure == 0) return to;
    // Only a taken name moves on to the next number; any other error ends the search.
    if (failure != EEXIST) return errno_error("cannot save the download as", to, failure);
  }
  return make_error("no free name for " + name + " in " + folder);
}

void remove_staging_folder(const std::string& staging) {
  if (GDir* dir = g_dir_open(staging.c_str(), 0, nullptr)) {
    while (const char* entry = g_dir_read_name(dir)) g_unlink(in_folder(staging, entry).c_str());
    g_dir_close(dir);
  }
  g_rmdir(staging.c_str());
}

}  // namespace platform::gtk
