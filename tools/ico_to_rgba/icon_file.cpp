/*
 * Checks an icon file whose images are all whole PNG files, and decodes one such PNG to RGBA
 * pixels. read_icon_file walks the directory entries in order and checks each entry's square size
 * against the caller's list. It then splits that entry's bytes into CRC-checked PNG chunks,
 * requires exactly IHDR, IDAT..., IEND, and checks the IHDR fields against the entry. Every failed
 * check throws std::runtime_error through fail, naming the image as "image N" counted from 1. The
 * returned spans point into the caller's buffer, so that buffer must outlive them.
 */
#include "tools/ico_to_rgba/icon_file.h"

#include <png.h>
#include <zlib.h>

#include <array>
#include <stdexcept>

namespace ico_to_rgba {
namespace {

// Three little-endian 16-bit fields, read at offsets 0, 2 and 4: reserved, type, image count.
constexpr std::size_t directory_header_bytes = 6;
// Width byte, height byte, colour count, reserved byte, 16-bit planes, 16-bit bits per pixel,
// 32-bit byte length, 32-bit offset.
constexpr std::size_t directory_entry_bytes = 16;
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Each byte is widened to 32 bits before shifting, so no bits are lost.
std::uint32_t u16le(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8;
}

std::uint32_t u32le(std::span<const std::uint8_t> b, std::size_t at) {
  return u16le(b, at) | u16le(b, at + 2) << 16;
}

// PNG chunk lengths, CRCs and IHDR dimensions are big-endian.
std::uint32_t u32be(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         std::uint32_t{b[at + 3]};
}

struct Chunk {
  std::string type;
  std::span<const std::uint8_t> data;
};

// Splits a PNG into its chunks, checking lengths and checksums.
std::vector<Chunk> png_chunks(std::span<const std::uint8_t> png, const std::string& name) {
  if (png.size() < png_signature.size() ||
      !std::equal(png_signature.begin(), png_signature.end(), png.begin())) {
    fail(name + " is not a PNG file");
  }
  std::vector<Chunk> chunks;
  std::size_t at = png_signature.size();
  while (at < png.size()) {
    // Each chunk has 12 bytes of overhead (length, type, CRC) besides its data, and the length
    // must be readable before it is trusted.
    if (png.size() - at < 12) fail(name + " ends inside a chunk header");
    const std::uint32_t length = u32be(png, at);
    // Subtracting from the size instead of adding to `at` avoids overflow; with 25 bytes left, a
    // length of 13 just fits.
    if (length > png.size() - at - 12) fail(name + " has a chunk running past its end");
    // The CRC covers the 4-byte type plus the data, not the length field.
    const auto typed = png.subspan(at + 4, 4 + std::size_t{length});
    const std::uint32_t stored_crc = u32be(png, at + 8 + length);
    const auto crc = crc32(0, typed.data(), static_cast<uInt>(typed.size()));
    if (crc != stored_crc) fail(name + " has a chunk with a wrong checksum");
    chunks.push_back({std::string(typed.begin(), typed.begin() + 4), typed.subspan(4)});
    at += 12 + std::size_t{length};
    // Parsing stops at the first IEND; any bytes left over are caught by the check below.
    if (chunks.back().type == "IEND") break;
  }
  if (at != png.size()) fail(name + " has bytes after its IEND chunk");
  return chunks;
}

void check_chunk_list(const std::vector<Chunk>& chunks, const std::string& name) {
  // At least three chunks, so at least one IDAT sits between IHDR and IEND.
  const bool framed = chunks.size() >= 3 && chunks.front().type == "IHDR" && chunks.back().type == "IEND";
  if (!framed) fail(name + " must start with IHDR and end with IEND, with image data between");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
    if (chunks[i].type != "IDAT")
      fail(name + " carries a " + chunks[i].type + " chunk; only IHDR, IDAT, IEND belong");
  }
  if (!chunks.back().data.empty()) fail(name + " has a non-empty IEND chunk");
}

void check_header(const Chunk& ihdr, std::uint32_t size, const std::string& name) {
  if (ihdr.data.size() != 13) fail(name + " has an IHDR of the wrong length");
  const std::uint32_t width = u32be(ihdr.data, 0);
  const std::uint32_t height = u32be(ihdr.data, 4);
  if (width != size || height != size) {
    fail(name + " is " + std::to_string(width) + "x" + std::to_string(height) +
         " but its directory entry says " + std::to_string(size) + "x" + std::to_string(size));
  }
  const auto bit_depth = ihdr.data[8];
  const auto colour_type = ihdr.data[9];
  if (bit_depth != 8 || colour_type != 6) {
    fail(name + " is not 8-bit RGBA (bit depth " + std::to_string(bit_depth) + ", colour type " +
         std::to_string(colour_type) + ")");
  }
  if (ihdr.data[10] != 0 || ihdr.data[11] != 0) fail(name + " uses an unknown compression or filter method");
  if (ihdr.data[12] != 0) fail(name + " is interlaced");
}

std::uint32_t entry_size(std::span<const std::uint8_t> entry, const std::string& name) {
  // A stored 0 means 256, so entry sizes range from 1 to 256.
  const std::uint32_t width = entry[0] == 0 ? 256 : entry[0];
  const std::uint32_t height = entry[1] == 0 ? 256 : entry[1];
  if (width != height) fail(name + " is not square");
  if (entry[2] != 0 || entry[3] != 0) fail(name + " has a colour count or reserved byte other than 0");
  if (u16le(entry, 4) != 1 || u16le(entry, 6) != 32)
    fail(name + " does not say 1 plane of 32 bits per pixel");
  return width;
}

}  // namespace

std::vector<IconImage> read_icon_file(std::span<const std::uint8_t> file,
                                      const std::vector<std::uint32_t>& expected_sizes) {
  if (file.size() < directory_header_bytes) fail("too short for an icon directory");
  if (u16le(file, 0) != 0 || u16le(file, 2) != 1) fail("not an icon file (reserved 0, type 1 expected)");
  const std::uint32_t count = u16le(file, 4);
  if (count != expected_sizes.size()) {
    fail("holds " + std::to_string(count) + " images, expected " + std::to_string(expected_sizes.size()));
  }
  // Checked before any entry is read, so every entry subspan below stays inside the file.
  if (file.size() < directory_header_bytes + count * directory_entry_bytes) fail("directory is cut short");
  std::vector<IconImage> images;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string name = "image " + std::to_string(i + 1);
    const auto entry =
        file.subspan(directory_header_bytes + i * directory_entry_bytes, directory_entry_bytes);
    const std::uint32_t size = entry_size(entry, name);
    // Entries are matched to `expected_sizes` by position, so the caller's order must match the
    // directory's order.
    if (size != expected_sizes[i]) {
      fail(name + " is " + std::to_string(size) + " pixels, expected " + std::to_string(expected_sizes[i]) +
           " (sizes ascend from the first image)");
    }
    const std::uint32_t bytes = u32le(entry, 8);
    const std::uint32_t offset = u32le(entry, 12);
    // Written as a subtraction so that offset plus length cannot wrap around; a zero-byte image
    // passes here but fails the PNG signature check.
    if (offset > file.size() || bytes > file.size() - offset) fail(name + " lies outside the file");
    const auto png = file.subspan(offset, bytes);
    const auto chunks = png_chunks(png, name);
    check_chunk_list(chunks, name);
    // The IHDR is known to be first because check_chunk_list has just passed.
    check_header(chunks.front(), size, name);
    images.push_back({size, png});
  }
  return images;
}

Rgba decode_png(std::span<const std::uint8_t> png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    fail(std::string("cannot decode PNG: ") + image.message);
  }
  // The format is set after the header is read so that libpng converts any input to 8-bit RGBA;
  // PNG_IMAGE_SIZE then gives width × height × 4.
  image.format = PNG_FORMAT_RGBA;
  Rgba out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 means rows are packed back to back, top row first.
  if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    fail("cannot decode PNG: " + message);
  }
  return out;
}

}  // namespace ico_to_rgba
