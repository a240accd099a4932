#pragma once
// Decoding of one stored Brotli stream into a buffer of its own.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform::assets {

// The decoded bytes, or nothing when the stream is damaged, truncated or
// followed by stray bytes. The buffer starts at the stream's size and grows.
std::optional<std::vector<std::uint8_t>> decode_brotli_stream(std::span<const std::uint8_t> stream);

}  // namespace platform::assets
