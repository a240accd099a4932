/*
 * Converts between bytes and Z85 text: each 4 bytes, read big-endian, become a 32-bit value
 * written as 5 base-85 digits from the 85-character alphabet, most significant first. Decoding
 * reverses this through a table built at compile time. It rejects uneven lengths, characters
 * outside the alphabet and groups too large for 32 bits. Empty input gives empty output.
 */
#include "platform/access/z85.h"

#include <array>

namespace platform::access {

namespace {

constexpr std::string_view k_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
static_assert(k_alphabet.size() == 85);

constexpr int k_not_in_alphabet = -1;

// Maps each byte to its digit in the alphabet, or k_not_in_alphabet for every other byte.
constexpr std::array<int, 256> make_decoding_table() {
  std::array<int, 256> table{};
  table.fill(k_not_in_alphabet);
  for (std::size_t i = 0; i < k_alphabet.size(); ++i) {
    table[static_cast<unsigned char>(k_alphabet[i])] = static_cast<int>(i);
  }
  return table;
}

constexpr std::array<int, 256> k_decoding = make_decoding_table();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return make_error("Z85 encodes whole groups of 4 bytes; got " + std::to_string(bytes.size()) + " bytes");
  }
  std::string text;
  text.reserve(bytes.size() / 4 * 5);
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | bytes[at + i];
    std::array<char, 5> group{};
    // Fills the group from its last digit backwards, so the remainder of each division lands right
    // to left.
    for (std::size_t i = 5; i-- > 0;) {
      group[i] = k_alphabet[value % 85];
      value /= 85;
    }
    text.append(group.data(), group.size());
  }
  return text;
}

Result<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return make_error("Z85 decodes whole groups of 5 characters; got " + std::to_string(text.size()) +
                      " characters");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 5 * 4);
  for (std::size_t at = 0; at < text.size(); at += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, above 0xFFFFFFFF = 4294967295, so the sum needs 64
    // bits before the range check.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      const int digit = k_decoding[static_cast<unsigned char>(text[at + i])];
      if (digit == k_not_in_alphabet) {
        return make_error("character at offset " + std::to_string(at + i) + " is not in the Z85 alphabet");
      }
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) {
      return make_error("Z85 group at offset " + std::to_string(at) + " exceeds 32 bits");
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return bytes;
}

}  // namespace platform::access
