/*
 * Packs already-encoded PNG images into one ICO file: a six-byte header, one sixteen-byte
 * directory entry per image, then each PNG's bytes in the same order, with all integers
 * little-endian.
 */
#include "tools/artwork/ico_writer.h"

#include <stdexcept>

namespace artwork {
namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

constexpr std::uint32_t header_bytes = 6;
constexpr std::uint32_t entry_bytes = 16;

}  // namespace

std::vector<std::uint8_t> build_ico(const std::vector<IcoImage>& images) {
  std::vector<std::uint8_t> out;
  put_u16(out, 0);  // reserved
  put_u16(out, 1);  // icon, not cursor
  put_u16(out, static_cast<std::uint32_t>(images.size()));
  // The first image starts right after the directory: with two images, 6 + 2 x 16 = 38.
  auto offset = static_cast<std::uint32_t>(header_bytes + entry_bytes * images.size());
  for (const auto& image : images) {
    // A throw here discards the partly built output.
    if (image.size == 0 || image.size > 256) {
      throw std::runtime_error("icon images are 1 to 256 pixels wide");
    }
    // The one-byte size field cannot hold 256, so 256 is written as 0.
    const auto dimension = static_cast<std::uint8_t>(image.size == 256 ? 0 : image.size);
    out.push_back(dimension);  // width
    out.push_back(dimension);  // height
    out.push_back(0);          // colour count: not a palette image
    out.push_back(0);          // reserved
    put_u16(out, 1);           // planes
    put_u16(out, 32);          // bits per pixel
    put_u32(out, static_cast<std::uint32_t>(image.png.size()));
    put_u32(out, offset);
    offset += static_cast<std::uint32_t>(image.png.size());
  }
  for (const auto& image : images) {
    out.insert(out.end(), image.png.begin(), image.png.end());
  }
  return out;
}

}  // namespace artwork
