#pragma once
// The Content-Type of a served file: a recognised file signature first
// (unless the name ends in ".svg"), otherwise the name's extension.

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::assets {

std::string_view content_type_for(std::span<const std::uint8_t> body, std::string_view name);

}  // namespace platform::assets
