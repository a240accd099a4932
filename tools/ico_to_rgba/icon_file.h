#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ico_to_rgba {

// One entry of an icon file whose image is a whole PNG file.
struct IconImage {
  std::uint32_t size = 0;  // square: width and height in pixels
  std::span<const std::uint8_t> png;
};

// Reads the directory of an icon file and checks every image: square,
// `expected_sizes` in that order, each a PNG of 8-bit RGBA without interlace
// and with the chunks IHDR, IDAT..., IEND only. Throws std::runtime_error
// saying what is wrong.
std::vector<IconImage> read_icon_file(std::span<const std::uint8_t> file,
                                      const std::vector<std::uint32_t>& expected_sizes);

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;  // straight alpha, top row first
};

Rgba decode_png(std::span<const std::uint8_t> png);

}  // namespace ico_to_rgba
