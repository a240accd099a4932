/*
 * Small constexpr helpers that the URL parser and host code use to classify bytes and to compare
 * or lower-case text. They change only the letters A to Z, so bytes from 0x80 up pass through
 * unchanged.
 */
#pragma once
// Locale-independent ASCII classification over code units; negative values
// (the parser's end-of-input marker) belong to no class.

#include <string>
#include <string_view>

namespace platform::url::detail {

constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
constexpr bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Used for the "%2e" and "xn--" checks: "%2E" equals "%2e", while non-ASCII bytes must match
// exactly.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  }
  return true;
}

inline std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = to_ascii_lower(c);
  return out;
}

}  // namespace platform::url::detail
