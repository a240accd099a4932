/*
 * Decodes a PNG held in memory into its header fields and its raw row bytes, using libpng's
 * whole-image read with no transforms. decode_png creates the libpng structures, read_png installs
 * read_from_span as the byte source and copies the rows out, and decode_png frees the structures
 * on both paths before turning a failure into an exception. Since nothing is converted, rgba holds
 * RGBA pixels only for 8-bit RGBA images, so callers check colour_type and bit_depth where that
 * matters.
 */
#pragma once
// Decodes a PNG with libpng's row interface, independently of the build step.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

namespace identity_test {

struct Decoded {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  std::vector<std::uint8_t> rgba;  // rows as stored, top row first

  // Four bytes per pixel with alpha last; valid only for 8-bit RGBA images with x and y in range.
  std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const {
    return rgba[(std::size_t{y} * width + x) * 4 + 3];
  }
};

namespace detail {

struct Reader {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
};

inline void read_from_span(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // Comparing with the bytes left, instead of adding length to at, cannot overflow; png_error
  // jumps back into read_png, which then returns false.
  if (length > reader->data.size() - reader->at) png_error(png, "read past the end");
  std::memcpy(out, reader->data.data() + reader->at, length);
  reader->at += length;
}

inline bool read_png(png_structp png, png_infop info, Reader* reader, Decoded* out) {
  // libpng reports errors by jumping back here with a nonzero value, so any failure below makes
  // read_png return false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, reader, read_from_span);
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->bit_depth = png_get_bit_depth(png, info);
  out->colour_type = png_get_color_type(png, info);
  out->interlace = png_get_interlace_type(png, info);
  const png_bytepp rows = png_get_rows(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  for (std::uint32_t y = 0; y < out->height; ++y) {
    // Rows are appended top to bottom, png_get_rowbytes bytes each: 64 per row for a 16 px RGBA
    // image.
    out->rgba.insert(out->rgba.end(), rows[y], rows[y] + stride);
  }
  return true;
}

}  // namespace detail

inline Decoded decode_png(std::span<const std::uint8_t> bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  detail::Reader reader{bytes};
  Decoded out;
  const bool ok = detail::read_png(png, info, &reader, &out);
  // Both structures are freed whether decoding succeeded or not, before a failure becomes an
  // exception.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) throw std::runtime_error("libpng cannot decode the image");
  return out;
}

}  // namespace identity_test
