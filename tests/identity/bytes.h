/*
 * Reads files from the source tree and decodes the little- and big-endian integers, the ICO
 * directory and the PNG chunk list that the identity tests inspect. ico_entries parses as many
 * directory entries as the header's count announces, and ico_image cuts one image out of the file
 * by an entry's offset and byte count. The readers index without checking bounds, so callers
 * assert the sizes they need before calling them.
 */
#pragma once
// Small readers shared by the identity tests.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace identity_test {

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  // Reads the whole file byte by byte; binary mode leaves line endings unchanged.
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::string source_path(const std::string& relative) {
  // SOURCE_DIR is a macro that must expand to a string, and the parts are joined with '/'.
  return std::string(SOURCE_DIR) + "/" + relative;
}

inline std::uint32_t u16le(std::span<const std::uint8_t> b, std::size_t at) {
  // Little-endian: the bytes 0x34 0x12 give 0x1234.
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8;
}

inline std::uint32_t u32le(std::span<const std::uint8_t> b, std::size_t at) {
  return u16le(b, at) | u16le(b, at + 2) << 16;
}

// Big-endian, the order PNG uses for lengths and sizes: the bytes 00 00 01 00 give 256.
inline std::uint32_t u32be(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         std::uint32_t{b[at + 3]};
}

// The fields of one 16-byte ICO directory entry, each widened to 32 bits; width_byte and
// height_byte hold 0 for a 256-pixel image.
struct IcoEntry {
  std::uint32_t width_byte, height_byte, colour_count, reserved, planes, bit_count, bytes, offset;
};

inline std::vector<IcoEntry> ico_entries(std::span<const std::uint8_t> ico) {
  std::vector<IcoEntry> entries;
  // The count at offset 4 is taken as it stands: entry i is read at 6 + 16*i for every i below it,
  // with no check against the file's size.
  for (std::uint32_t i = 0; i < u16le(ico, 4); ++i) {
    const std::size_t at = 6 + 16 * std::size_t{i};
    entries.push_back({ico[at], ico[at + 1], ico[at + 2], ico[at + 3], u16le(ico, at + 4), u16le(ico, at + 6),
                       u32le(ico, at + 8), u32le(ico, at + 12)});
  }
  return entries;
}

inline std::span<const std::uint8_t> ico_image(std::span<const std::uint8_t> ico, const IcoEntry& entry) {
  // The caller must ensure that offset + bytes lies within ico.
  return ico.subspan(entry.offset, entry.bytes);
}

// Chunk types in file order; empty when the signature is wrong.
inline std::vector<std::string> png_chunk_types(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::string> types;
  if (png.size() < 8 || !std::equal(std::begin(signature), std::end(signature), png.begin())) return types;
  // A chunk is 4 length bytes, 4 type bytes, length data bytes and a 4-byte CRC, hence the step of
  // 12 + length: an IHDR of length 13 moves at from 8 to 33. The loop stops when fewer than 12
  // bytes remain, so a tail shorter than a chunk header adds nothing to the list.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = u32be(png, at);
    types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                       png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    at += 12 + std::size_t{length};
  }
  return types;
}

}  // namespace identity_test
