/*
 * Lexical path helpers built on one split: normalize drops and resolves parts, and join and the
 * name helpers reuse it or each other, as extname works on basename's result.
 */
#include "platform/access/posix_path.h"

#include <vector>

namespace platform::access::posix_path {

namespace {

// A lone "/" is kept, so the root never shrinks to an empty text.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Keeps empty parts: "/a//b/" gives "", "a", "", "b", ""; the loop runs while start is at most
// path.size(), so a trailing slash yields a final empty part.
std::vector<std::string_view> split_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> kept;
  for (const auto part : split_parts(path)) {
    if (part.empty() || part == ".") continue;
    // E.g. "a/../../b" gives "../b", while "/../x" gives "/x".
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  std::string result;
  if (absolute) result.push_back('/');
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result.push_back('/');
    result.append(kept[i]);
  }
  if (result.empty()) result.push_back('.');
  // path is non-empty here, so back() is defined; e.g. "a/../" gives "./".
  if (path.back() == '/' && result.back() != '/') result.push_back('/');
  return result;
}

std::string join(std::span<const std::string> parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  return normalize(joined);
}

std::string dirname(std::string_view path) {
  path = without_trailing_slashes(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // "/a/b/" gives "/a", "a//b" gives "a", and "/a" gives "/".
  const std::string_view before = without_trailing_slashes(path.substr(0, slash));
  return before.empty() ? "/" : std::string(before);
}

std::string basename(std::string_view path, std::string_view suffix) {
  path = without_trailing_slashes(path);
  if (path == "/") return "";
  const std::size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The name must be longer than the suffix, so ".txt" with suffix ".txt" stays ".txt".
  if (!suffix.empty() && last.size() > suffix.size() && last.ends_with(suffix)) {
    last.remove_suffix(suffix.size());
  }
  return std::string(last);
}

std::string extname(std::string_view path) {
  const std::string last = basename(path);
  const std::size_t first_other = last.find_first_not_of('.');
  if (first_other == std::string::npos) return "";
  const std::size_t dot = last.rfind('.');
  // ".bashrc" and "..." give "", "a.b.c" gives ".c", and "file." gives ".".
  if (dot == std::string::npos || dot < first_other) return "";
  return last.substr(dot);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace platform::access::posix_path
