#pragma once
// Z85 (ZeroMQ RFC 32): four bytes as five printable characters of its
// standard 85-character alphabet, most significant first.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace platform::access {

// The byte count must be a multiple of 4.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

// The text's length must be a multiple of 5, every character must be of the
// alphabet, and no group may exceed 32 bits.
Result<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace platform::access
