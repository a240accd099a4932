#pragma once
// Lossy UTF-8 reading: each ill-formed sequence (its maximal subpart, as
// Unicode recommends) becomes U+FFFD; well-formed input is copied unchanged.

#include <cstdint>
#include <span>
#include <string>

namespace platform::assets {

std::string utf8_lossy(std::span<const std::uint8_t> bytes);
// Whether the bytes are well-formed UTF-8 as they stand (nothing to replace).
bool is_well_formed_utf8(std::span<const std::uint8_t> bytes);

}  // namespace platform::assets
