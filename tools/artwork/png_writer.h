#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace artwork {

// Straight RGBA, 8 bits per channel, top row first.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Encodes as a PNG with colour type 6, no interlace and no ancillary chunks.
// Throws std::runtime_error when libpng refuses.
std::vector<std::uint8_t> encode_png(const RgbaImage& image);

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace artwork
