/*
 * Parses strict semantic version strings and prints them back. Parsing peels the string from the
 * right: first the "+" build metadata, then the "-" pre-release, and then the three dot-separated
 * numbers, so that each later step sees only what is left. Local helpers check the identifier
 * lists and the numbers, and every rejection produces one error text that quotes the whole input
 * and gives a reason.
 */
#include "platform/core/semver.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace platform {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A numeric part: digits only, no leading zero unless it is "0", fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || !all_digits(text)) return std::nullopt;
  // Rejects "01" and "007" but accepts "0".
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports an out-of-range error for anything above 2^64-1, such as
  // "18446744073709551616", so such a part is rejected instead of wrapping.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-]; numeric pre-release
// identifiers may not have leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    // With no dot left, substr(start, npos) takes the rest of the text, which is the last
    // identifier.
    std::string_view identifier = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (identifier.empty()) return false;
    for (char c : identifier) {
      if (!is_identifier_char(c)) return false;
    }
    // Only pre-release identifiers get this check: "alpha.01" fails as a pre-release, while
    // "build.01" passes as build metadata.
    if (numeric_without_leading_zero && all_digits(identifier) && identifier.size() > 1 &&
        identifier.front() == '0') {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Error semver_error(std::string_view text, std::string_view reason) {
  return make_error("invalid semantic version \"" + std::string(text) + "\": " + std::string(reason));
}

}  // namespace

std::string SemVer::to_string() const {
  std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) text += "-" + pre_release;
  if (!build.empty()) text += "+" + build;
  return text;
}

Result<SemVer> parse_semver(std::string_view text) {
  std::string_view rest = text;
  SemVer version;

  // The build is cut off first because its identifiers may contain hyphens: in "1.0.0+b-5" the "-"
  // must not be taken as the start of a pre-release.
  std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return semver_error(text, "malformed build metadata");
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }

  // The pre-release starts at the first "-"; later hyphens belong to it.
  std::size_t hyphen = rest.find('-');
  if (hyphen != std::string_view::npos) {
    std::string_view pre_release = rest.substr(hyphen + 1);
    if (!valid_identifiers(pre_release, true)) return semver_error(text, "malformed pre-release");
    version.pre_release = std::string(pre_release);
    rest = rest.substr(0, hyphen);
  }

  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = i < 2 ? rest.find('.') : rest.size();
    if (dot == std::string_view::npos) return semver_error(text, "expected MAJOR.MINOR.PATCH");
    auto number = parse_number(rest.substr(0, dot));
    if (!number) {
      return semver_error(text, "MAJOR, MINOR and PATCH must be decimal numbers without leading zeros");
    }
    *parts[i] = *number;
    // After PATCH, dot equals rest.size(), so skipping past it would run out of range; "1.2.3"
    // ends with rest empty.
    rest = rest.substr(dot == rest.size() ? dot : dot + 1);
  }
  return version;
}

}  // namespace platform
