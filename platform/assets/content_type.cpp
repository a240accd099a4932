/*
 * Picks a served file's Content-Type. Unless the name ends in ".svg", the body's leading bytes are
 * matched against PNG, JPEG, GIF and WebP signatures and then the HTML patterns. Only when none
 * matches does the extension after the last dot decide, with text/html as the fallback. The
 * returned views point at string literals.
 */
#include "platform/assets/content_type.h"

#include <algorithm>
#include <array>
#include <optional>

namespace platform::assets {
namespace {

bool starts_with(std::span<const std::uint8_t> body, std::string_view prefix) {
  return body.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), body.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::uint8_t ascii_upper(std::uint8_t c) {
  // Only ASCII lowercase letters change, so 'a' (0x61) becomes 'A' (0x41) and bytes of 0x80 and
  // above pass through.
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}

bool is_html_white_space(std::uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The HTML patterns of the WHATWG MIME sniffing rules: case-insensitive,
// followed by a space or ">" (the comment opener needs neither).
bool looks_like_html(std::span<const std::uint8_t> body) {
  static constexpr std::array<std::string_view, 17> tags = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  // Leading HTML white space is skipped before any pattern is tried, so "\n  <html>" still
  // matches.
  std::size_t start = 0;
  while (start < body.size() && is_html_white_space(body[start])) ++start;
  std::span<const std::uint8_t> rest = body.subspan(start);
  for (std::string_view tag : tags) {
    // A pattern longer than what is left cannot match.
    if (rest.size() < tag.size()) continue;
    bool same = std::equal(tag.begin(), tag.end(), rest.begin(), [](char a, std::uint8_t b) {
      // The body byte is uppercased and compared with the pattern, which is written in uppercase,
      // so "<html" matches "<HTML".
      return static_cast<std::uint8_t>(a) == ascii_upper(b);
    });
    if (!same) continue;
    if (tag == "<!--") return true;
    // The byte after the tag must exist and be a space or ">". So "<bold>" fails as "<B", while
    // "<body>" still matches through the later "<BODY".
    if (rest.size() > tag.size() && (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) return true;
  }
  return false;
}

std::optional<std::string_view> sniffed_type(std::span<const std::uint8_t> body) {
  using namespace std::string_view_literals;
  if (starts_with(body, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (starts_with(body, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with(body, "GIF87a"sv) || starts_with(body, "GIF89a"sv)) return "image/gif";
  if (starts_with(body, "RIFF"sv) &&
      starts_with(body.subspan(std::min<std::size_t>(8, body.size())), "WEBPVP"sv)) {
    return "image/webp";
  }
  if (looks_like_html(body)) return "text/html";
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A name without a dot gets an empty extension, which falls to the text/html default.
  std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (extension == "html") return "text/html";
  if (extension == "css") return "text/css";
  if (extension == "js") return "text/javascript";
  if (extension == "svg") return "image/svg+xml";
  return "text/html";
}

}  // namespace

std::string_view content_type_for(std::span<const std::uint8_t> body, std::string_view name) {
  // SVG text may begin like an HTML pattern, such as a "<!--" comment, so SVG names go straight to
  // the extension.
  if (!name.ends_with(".svg")) {
    if (auto type = sniffed_type(body)) return *type;
  }
  return type_by_extension(name);
}

}  // namespace platform::assets
