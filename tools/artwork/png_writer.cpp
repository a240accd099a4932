/*
 * Encodes an RgbaImage to PNG bytes in memory with libpng and writes byte buffers to files.
 * encode_png checks the buffer size, creates the libpng write and info structs, and points a row
 * table at the image's rows. encode_rows then arms libpng's error jump and writes through a
 * callback that appends to a vector. The structs are destroyed on both success and failure, before
 * a failure becomes an exception.
 */
#include "tools/artwork/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <fstream>
#include <stdexcept>

namespace artwork {
namespace {

void append_to_buffer(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// Kept free of objects with destructors: libpng leaves it by longjmp.
bool encode_rows(png_structp png, png_infop info, const RgbaImage& image, png_bytepp rows,
                 std::vector<std::uint8_t>* out) {
  // libpng reports errors by longjmp back here with a nonzero result, which becomes false.
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_set_write_fn(png, out, append_to_buffer, flush_nothing);
  // Level 9 is zlib's strongest compression.
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const RgbaImage& image) {
  if (image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    throw std::runtime_error("image buffer does not match its size");
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("libpng could not start a writer");
  }
  std::vector<png_bytep> rows(image.height);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // The const_cast only fits libpng's non-const row type; writing reads the rows.
    rows[y] = const_cast<png_bytep>(image.rgba.data() + y * stride);
  }
  std::vector<std::uint8_t> out;
  const bool ok = encode_rows(png, info, image, rows.data(), &out);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    throw std::runtime_error("libpng failed to encode the image");
  }
  return out;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // trunc replaces any existing file. A failed open or write leaves the stream bad, which the
  // single check below catches.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) {
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace artwork
