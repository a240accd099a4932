/*
 * Makes a suggested name into one safe file name, forms the numbered names beside it, and picks
 * the download folder. safe_download_name first repairs the UTF-8, then replaces separators and
 * control characters, trims, shortens to max_download_name_bytes and trims once more. It falls
 * back to "download" when nothing is left.
 */
#include "platform/gtk/download_names.h"

#include <glib.h>

namespace platform::gtk {

namespace {

constexpr std::string_view fallback_name = "download";
// A longer tail after the last dot is part of the name, not its type.
constexpr std::size_t max_kept_extension_bytes = 16;

bool is_unsafe_character(gunichar character) {
  return character == '/' || character == '\\' || g_unichar_iscntrl(character);
}

// Invalid sequences and zero bytes become U+FFFD.
std::string valid_utf8(std::string_view text) {
  g_autofree char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  return valid;
}

std::string without_unsafe_characters(const std::string& text) {
  std::string safe;
  // The input comes from valid_utf8, which leaves no zero byte, so this loop reaches the real end
  // of the text.
  for (const char* at = text.c_str(); *at != '\0'; at = g_utf8_next_char(at)) {
    const char* next = g_utf8_next_char(at);
    if (is_unsafe_character(g_utf8_get_char(at)))
      safe += '_';
    else
      safe.append(at, next);
  }
  return safe;
}

std::string trimmed(std::string text) {
  // Leading spaces and dots go, trailing spaces only: "  .hidden.txt " gives "hidden.txt", and
  // "..." gives an empty string.
  const auto first = text.find_first_not_of(" .");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// Where the extension begins (its dot), or the name's end when it has none.
std::size_t extension_start(std::string_view name) {
  const auto dot = name.rfind('.');
  // A dot at position 0 marks a hidden name, not an extension, so ".bashrc" counts as having none.
  if (dot == std::string_view::npos || dot == 0) return name.size();
  return dot;
}

// The longest prefix of text of at most bytes bytes that ends between two characters.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string shortened(const std::string& name) {
  if (name.size() <= max_download_name_bytes) return name;
  std::string_view extension = std::string_view(name).substr(extension_start(name));
  // An extension longer than 16 bytes is dropped, and the whole name is cut instead.
  if (extension.size() > max_kept_extension_bytes) extension = {};
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  // A 250-byte name ending in ".pdf" keeps 196 bytes of stem plus ".pdf", which makes 200 bytes.
  return std::string(utf8_prefix(stem, max_download_name_bytes - extension.size())) + std::string(extension);
}

std::string without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.back() == G_DIR_SEPARATOR) path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name = shortened(trimmed(without_unsafe_characters(valid_utf8(suggested))));
  // Trimming again removes trailing spaces that the cut may have exposed at the new end.
  name = trimmed(std::move(name));
  return name.empty() ? std::string(fallback_name) : name;
}

std::string numbered_download_name(std::string_view name, int number) {
  if (number == 0) return std::string(name);
  const std::size_t dot = extension_start(name);
  std::string numbered(name.substr(0, dot));
  // With no extension the number goes at the end: ("archive", 3) gives "archive (3)".
  numbered += " (" + std::to_string(number) + ")";
  numbered += name.substr(dot);
  return numbered;
}

std::string download_folder(const char* configured, std::string_view home) {
  const std::string home_folder = without_trailing_separators(home);
  // Separators are stripped before comparing, so "/home/u/" equals the home "/home/u" and leads to
  // "/home/u/Downloads".
  if (configured != nullptr && *configured != '\0' && without_trailing_separators(configured) != home_folder)
    return configured;
  g_autofree char* folder = g_build_filename(home_folder.c_str(), "Downloads", nullptr);
  return folder;
}

}  // namespace platform::gtk
