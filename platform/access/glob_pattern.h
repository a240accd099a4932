#pragma once
// A glob pattern ("*", "?", "[...]", "\" escapes, as fnmatch(3) without
// flags) matched case-sensitively against a whole text.

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform::access {

class GlobPattern {
 public:
  // Fails for a pattern that cannot be handed to fnmatch(3): one holding a
  // NUL byte.
  static Result<GlobPattern> compile(std::string_view text);

  const std::string& text() const { return text_; }
  // A text holding a NUL byte matches nothing: fnmatch(3) would see only
  // its beginning.
  bool matches(std::string_view text) const;

 private:
  explicit GlobPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace platform::access
