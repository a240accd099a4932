#pragma once

#include <cstdint>
#include <vector>

namespace artwork {

struct IcoImage {
  std::uint32_t size = 0;  // square, 1 to 256 pixels
  std::vector<std::uint8_t> png;
};

// An icon file whose directory lists `images` in the given order, each
// stored as a whole PNG file.
std::vector<std::uint8_t> build_ico(const std::vector<IcoImage>& images);

}  // namespace artwork
