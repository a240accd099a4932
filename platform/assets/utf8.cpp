/*
 * Validates and repairs UTF-8. lead_rule gives each lead byte its continuation count and the
 * narrower range of its first continuation byte, and sequence_length checks one sequence against
 * that. well_formed_prefix scans with an eight-bytes-at-a-time ASCII fast path. utf8_lossy copies
 * that prefix whole, then walks the rest, replacing each ill-formed prefix with U+FFFD.
 */
#include "platform/assets/utf8.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace platform::assets {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct LeadRule {
  std::size_t continuation_count;
  std::uint8_t second_min;  // the first continuation byte has a narrower range
  std::uint8_t second_max;
};

// Ranges of the well-formed byte sequences table (Unicode, Table 3-7).
bool lead_rule(std::uint8_t lead, LeadRule& rule) {
  // C0, C1 and F5 to FF are never leads. E0 needs A0 or more to reject overlong forms, ED stops at
  // 9F to exclude surrogates, and F0 and F4 bound four-byte values to U+10000 to U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF)
    rule = {1, 0x80, 0xBF};
  else if (lead == 0xE0)
    rule = {2, 0xA0, 0xBF};
  else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
    rule = {2, 0x80, 0xBF};
  else if (lead == 0xED)
    rule = {2, 0x80, 0x9F};
  else if (lead == 0xF0)
    rule = {3, 0x90, 0xBF};
  else if (lead >= 0xF1 && lead <= 0xF3)
    rule = {3, 0x80, 0xBF};
  else if (lead == 0xF4)
    rule = {3, 0x80, 0x8F};
  else
    return false;
  return true;
}

// Length of the well-formed sequence at `at`, or 0 with `consumed` set to the
// length of the ill-formed prefix to replace.
std::size_t sequence_length(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t& consumed) {
  LeadRule rule{};
  // consumed starts at 1 so a bad lead byte is replaced on its own.
  consumed = 1;
  if (!lead_rule(bytes[at], rule)) return 0;
  for (std::size_t i = 1; i <= rule.continuation_count; ++i) {
    // A sequence cut off by the end of input fails, with consumed covering the bytes seen so far,
    // so a trailing E2 82 becomes one U+FFFD.
    if (at + i >= bytes.size()) return 0;
    std::uint8_t byte = bytes[at + i];
    std::uint8_t min = i == 1 ? rule.second_min : std::uint8_t{0x80};
    std::uint8_t max = i == 1 ? rule.second_max : std::uint8_t{0xBF};
    if (byte < min || byte > max) return 0;
    // consumed grows only after a byte passes, so in E2 41 only E2 is replaced and the 41 is read
    // again as ASCII.
    consumed = i + 1;
  }
  return rule.continuation_count + 1;
}

bool all_ascii(const std::uint8_t* eight_bytes) {
  std::uint64_t word;
  // memcpy reads the eight bytes with no alignment requirement, and any byte with its high bit set
  // makes the word non-ASCII.
  std::memcpy(&word, eight_bytes, sizeof word);
  return (word & 0x8080808080808080u) == 0;
}

// Length of the leading well-formed part; most pages are well-formed whole.
std::size_t well_formed_prefix(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The word test needs eight bytes left, and the tail goes byte by byte.
    if (at + 8 <= bytes.size() && all_ascii(bytes.data() + at)) {
      at += 8;
      continue;
    }
    if (bytes[at] < 0x80) {
      ++at;
      continue;
    }
    std::size_t consumed = 0;
    std::size_t length = sequence_length(bytes, at, consumed);
    if (length == 0) return at;
    at += length;
  }
  return at;
}

}  // namespace

bool is_well_formed_utf8(std::span<const std::uint8_t> bytes) {
  return well_formed_prefix(bytes) == bytes.size();
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::size_t at = well_formed_prefix(bytes);
  // The prefix already checked is copied in one step, and the loop resumes at the first ill-formed
  // byte.
  std::string text(reinterpret_cast<const char*>(bytes.data()), at);
  while (at < bytes.size()) {
    std::size_t consumed = 0;
    // ASCII bytes skip sequence_length; later well-formed sequences still pass through it and are
    // copied whole.
    std::size_t length = bytes[at] < 0x80 ? 1 : sequence_length(bytes, at, consumed);
    if (length == 0) {
      text.append(replacement_character);
      at += consumed;
    } else {
      text.append(reinterpret_cast<const char*>(bytes.data() + at), length);
      at += length;
    }
  }
  return text;
}

}  // namespace platform::assets
