#pragma once
// The files of a download on disk. The engine writes a download into a
// private staging folder inside the download folder, never at a name the
// person sees; only a whole download is moved out of it, to a name that is
// free at that moment, without ever replacing a file.

#include <string>

#include "platform/core/result.h"

namespace platform::gtk {

// Makes the download folder (and its parents) when missing.
Status ensure_download_folder(const std::string& folder);

// A new, empty staging folder of mode 0700 inside folder, made exclusively.
Result<std::string> make_staging_folder(const std::string& folder);

// Moves the file at from into folder under name, or under the first of
// "name (1)", "name (2)", ... that does not exist; an existing file is never
// replaced, also when another download takes a name at the same time.
// Returns the full path it moved to.
Result<std::string> move_to_free_name(const std::string& from, const std::string& folder,
                                      const std::string& name);

// Removes a staging folder and the files the engine left in it.
void remove_staging_folder(const std::string& staging);

}  // namespace platform::gtk
