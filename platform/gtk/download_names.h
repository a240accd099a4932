#pragma once
// Names for downloaded files: what a server or page suggests made safe to
// use as one file name inside the download folder, and the free names beside
// one that is taken.

#include <string>
#include <string_view>

namespace platform::gtk {

// Longest name returned, in bytes: room is left under the file system's 255
// for a number added to it (" (9999)").
inline constexpr std::size_t max_download_name_bytes = 200;

// One file name, never a path: separators and control characters become "_",
// invalid UTF-8 is repaired, leading dots and surrounding spaces go (no hidden
// file, no "." or ".."), an over-long name is cut at a character boundary,
// keeping a short extension. An empty result becomes "download".
std::string safe_download_name(std::string_view suggested);

// The name with a number before its extension: ("report.csv", 2) gives
// "report (2).csv"; 0 gives the name itself.
std::string numbered_download_name(std::string_view name, int number);

// Where downloads go: the configured download folder, or "<home>/Downloads"
// where none is configured (null, empty, or the home folder itself, which is
// how a disabled user folder is written).
std::string download_folder(const char* configured, std::string_view home);

}  // namespace platform::gtk
