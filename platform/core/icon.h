#pragma once

#include <cstdint>
#include <span>

#include "platform/core/result.h"

namespace platform {

// Straight (not premultiplied) RGBA, top row first; the bytes are constant
// data of the program.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The invariant every window checks before it takes an icon.
inline Status check_icon(const Icon& icon) {
  if (icon.rgba.size() != std::uint64_t{icon.width} * icon.height * 4) {
    return make_error("invalid icon: " + std::to_string(icon.rgba.size()) + " bytes for " +
                      std::to_string(icon.width) + "x" + std::to_string(icon.height) +
                      " RGBA pixels");
  }
  return {};
}

}  // namespace platform
