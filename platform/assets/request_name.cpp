/*
 * Turns a request URL into the name and key used for asset lookups. request_path cuts off the
 * local origin and any query or fragment. requested_name percent-decodes the path and reads it as
 * lossy UTF-8. asset_key rebuilds the name as a "/"-joined key.
 */
#include "platform/assets/request_name.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/assets/utf8.h"

namespace platform::assets {
namespace {

std::optional<std::uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// A "%" not followed by two hex digits stays as it is.
std::vector<std::uint8_t> percent_decode(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both hex digits must be in the text. In "a%41" the "%" at 1 passes 1 + 2 < 4 and the pair
    // decodes to "aA", while a trailing "%4" is copied as is.
    if (text[i] == '%' && i + 2 < text.size()) {
      auto high = hex_value(text[i + 1]);
      auto low = hex_value(text[i + 2]);
      if (high && low) {
        // The high digit fills the upper four bits: "%2F" gives 2 << 4 | 15 = 47, a "/", which
        // asset_key then treats as a separator.
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(static_cast<std::uint8_t>(text[i]));
  }
  return bytes;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string_view request_path(std::string_view request_url, std::string_view local_origin) {
  if (!request_url.starts_with(local_origin)) return {};
  std::string_view rest = request_url.substr(local_origin.size());
  // "http://host.localhost.evil/" or "http://host.localhost:8080/" is another origin.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return {};
  // The result views into request_url and is only valid while that text lives.
  return rest.substr(0, rest.find_first_of("?#"));
}

std::string requested_name(std::string_view path) {
  // Only one trailing slash is removed, and before decoding, so an encoded "%2F" at the end stays.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::uint8_t> bytes = percent_decode(path);
  std::string name = utf8_lossy(bytes);
  // Both an empty path and a bare "/" (after the trim above) become the root page name.
  if (name.empty()) return "index.html";
  if (name.front() == '/') name.erase(0, 1);
  return name;
}

std::string asset_key(std::string_view name) {
  std::string key;
  std::size_t start = 0;
  // The loop runs while start <= size so the last segment, which ends at the name's end, is taken
  // too; "a//" yields "/a".
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view segment = name.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  // Names such as "." or "//" leave no segments and map to "/".
  return key.empty() ? "/" : key;
}

}  // namespace platform::assets
