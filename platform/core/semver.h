#pragma once
// Strict Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH without leading zeros,
// optional "-" pre-release and "+" build metadata of dot-separated
// identifiers. Nothing else is accepted: no "v", no blanks, no short forms.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace platform {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty when absent
  std::string build;        // empty when absent

  // "1.2.3", then "-pre" and "+build" when present.
  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace platform
