#pragma once
// Helpers shared by the asset tests: reading fixture files, splitting policy
// headers, computing hash sources independently of the build step.

#include <glib.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/page_server.h"

namespace assets_test {

using Directives = std::map<std::string, std::vector<std::string>>;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char chunk[4096];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  return text;
}

inline std::string body_text(const platform::assets::Response& response) {
  return {response.body.begin(), response.body.end()};
}

inline std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + separator.size();
  }
}

// Strict reading of a header value as the rewriting writes it: "; " between
// directives and exactly one space before each source.
inline Directives parse_header(std::string_view header) {
  Directives directives;
  for (const std::string& directive : split(header, "; ")) {
    std::vector<std::string> parts = split(directive, " ");
    directives[parts.front()] = std::vector<std::string>(parts.begin() + 1, parts.end());
  }
  return directives;
}

// The numbers of the "'nonce-N'" sources, in order.
inline std::vector<std::string> nonces_of(const std::vector<std::string>& sources) {
  std::vector<std::string> nonces;
  for (const std::string& source : sources) {
    if (source.starts_with("'nonce-") && source.ends_with("'"))
      nonces.push_back(source.substr(7, source.size() - 8));
  }
  return nonces;
}

inline std::string sha256_hash_source(std::string_view script) {
  std::unique_ptr<gchar, decltype(&g_free)> hex(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(script.data()),
                                  script.size()),
      &g_free);
  std::vector<guchar> digest;
  for (std::size_t i = 0; i < 64; i += 2) {
    digest.push_back(static_cast<guchar>(std::stoi(std::string(hex.get() + i, 2), nullptr, 16)));
  }
  std::unique_ptr<gchar, decltype(&g_free)> base64(g_base64_encode(digest.data(), digest.size()), &g_free);
  return "'sha256-" + std::string(base64.get()) + "'";
}

// The text of the first inline script of a page; the opening tag ends at
// the first ">" outside quotes.
inline std::string first_script(std::string_view page) {
  std::size_t at = page.find("<script");
  if (at == std::string_view::npos) return {};
  char quote = 0;
  for (; at < page.size(); ++at) {
    char c = page[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  std::size_t start = at + 1;
  return std::string(page.substr(start, page.find("</script>", start) - start));
}

}  // namespace assets_test
