/*
 * Wraps a glob pattern text for whole-text matching through fnmatch(3); compile checks the pattern
 * once, and matches copies each text into a NUL-terminated string first.
 */
#include "platform/access/glob_pattern.h"

#include <fnmatch.h>

namespace platform::access {

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) {
    return make_error("glob pattern holds a NUL byte");
  }
  return GlobPattern(std::string(text));
}

bool GlobPattern::matches(std::string_view text) const {
  if (text.find('\0') != std::string_view::npos) return false;
  const std::string terminated(text);
  return fnmatch(text_.c_str(), terminated.c_str(), 0) == 0;
}

}  // namespace platform::access
