// The committed icon files and the product image: their containers, PNG
// headers and chunk lists, and where the motif's visible pixels lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/identity/bytes.h"
#include "tests/identity/png_decode.h"

namespace identity_test {
namespace {

// The only sequence accepted once runs of IDAT are merged; an ancillary chunk such as tEXt, or a
// second IHDR, makes the comparison fail.
const std::vector<std::string> only_required_chunks_expected = {"IHDR", "IDAT", "IEND"};

// IDAT may be split; anything else besides IHDR first and IEND last is a fault.
std::vector<std::string> collapse_idat_runs(std::vector<std::string> types) {
  // With this predicate std::unique drops each IDAT that directly follows another IDAT, so {IHDR,
  // IDAT, IDAT, IEND} becomes {IHDR, IDAT, IEND}, while IDATs separated by another chunk stay
  // apart and still fail.
  types.erase(
      std::unique(types.begin(), types.end(),
                  [](const std::string& a, const std::string& b) { return a == "IDAT" && b == "IDAT"; }),
      types.end());
  return types;
}

// The PNG must be a size x size, 8-bit, non-interlaced RGBA image with only the required chunks,
// and it must decode to size*size*4 bytes (16 gives 1024).
void expect_rgba_png(std::span<const std::uint8_t> png, std::uint32_t size, const std::string& what) {
  SCOPED_TRACE(what);
  // 33 bytes are the 8-byte signature, 8 bytes of length and type, the 13 IHDR data bytes and the
  // 4-byte CRC.
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(collapse_idat_runs(png_chunk_types(png)), only_required_chunks_expected);
  // IHDR data starts at 16, after the signature and the first chunk's length and type; the chunk
  // check above requires that chunk to be IHDR.
  const auto ihdr = png.subspan(16, 13);
  EXPECT_EQ(u32be(ihdr, 0), size) << "width";
  EXPECT_EQ(u32be(ihdr, 4), size) << "height";
  EXPECT_EQ(ihdr[8], 8) << "bit depth";
  // Colour type 6 is truecolour with alpha, four bytes per pixel at bit depth 8.
  EXPECT_EQ(ihdr[9], 6) << "colour type";
  EXPECT_EQ(ihdr[10], 0) << "compression method";
  EXPECT_EQ(ihdr[11], 0) << "filter method";
  EXPECT_EQ(ihdr[12], 0) << "interlace";
  // decode_png throws when libpng rejects the data, which fails the test.
  const Decoded decoded = decode_png(png);
  EXPECT_EQ(decoded.width, size);
  EXPECT_EQ(decoded.rgba.size(), std::size_t{size} * size * 4);
}

// The box of the pixels whose alpha is nonzero; empty stays true when every pixel is fully
// transparent, and the coordinates then mean nothing.
struct Bounds {
  std::uint32_t left, top, right, bottom;  // inclusive
  bool empty = true;
};

Bounds visible_bounds(const Decoded& image) {
  // Starts inverted, with left and top at the far edge and right and bottom at 0, so the first
  // visible pixel sets all four.
  Bounds b{image.width, image.height, 0, 0};
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Any alpha above zero counts, so faint anti-aliased pixels widen the box.
      if (image.alpha(x, y) == 0) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
      b.empty = false;
    }
  }
  return b;
}

// A ring: corners and centre transparent, something visible around them.
void expect_ring(const Decoded& image, const std::string& what) {
  SCOPED_TRACE(what);
  // Takes the image to be square, since width serves both axes; for 16 px, last is 15 and mid is
  // 8, the pixel just right of and below the geometric centre.
  const std::uint32_t last = image.width - 1;
  const std::uint32_t mid = image.width / 2;
  EXPECT_EQ(image.alpha(0, 0), 0);
  EXPECT_EQ(image.alpha(last, 0), 0);
  EXPECT_EQ(image.alpha(0, last), 0);
  EXPECT_EQ(image.alpha(last, last), 0);
  EXPECT_EQ(image.alpha(mid, mid), 0) << "the centre stays empty";
  EXPECT_FALSE(visible_bounds(image).empty);
}

// One expected directory entry: the pixel size, and the byte the directory stores for it, since
// one byte cannot hold 256.
struct IconFileCase {
  std::uint32_t size;
  std::uint32_t entry_byte;  // 0 stands for 256
};

const IconFileCase ico_layout[] = {{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 0}};

TEST(IconFile, DirectoryListsSixPngImagesInAscendingSizes) {
  const auto ico = read_file(source_path("icons/icon.ico"));
  // The 6-byte header and six 16-byte entries must be present before ico_entries reads them.
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(u16le(ico, 0), 0u) << "reserved";
  EXPECT_EQ(u16le(ico, 2), 1u) << "type icon";
  // ASSERT rather than EXPECT, so the loop never indexes ico_layout, which has six rows, past its
  // end.
  ASSERT_EQ(u16le(ico, 4), 6u) << "count";
  const auto entries = ico_entries(ico);
  // The first image must start right after the directory: 6 + 16*6 = 102.
  std::size_t expected_offset = 6 + 16 * entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const auto& e = entries[i];
    EXPECT_EQ(e.width_byte, ico_layout[i].entry_byte);
    EXPECT_EQ(e.height_byte, ico_layout[i].entry_byte);
    EXPECT_EQ(e.colour_count, 0u);
    EXPECT_EQ(e.reserved, 0u);
    EXPECT_EQ(e.planes, 1u);
    EXPECT_EQ(e.bit_count, 32u);
    EXPECT_EQ(e.offset, expected_offset) << "images follow each other without gaps";
    ASSERT_LE(std::size_t{e.offset} + e.bytes, ico.size());
    // The byte count covers exactly one PNG: it ends with its IEND chunk.
    const auto png = ico_image(ico, e);
    ASSERT_FALSE(png_chunk_types(png).empty());
    EXPECT_EQ(png_chunk_types(png).back(), "IEND");
    expect_rgba_png(png, ico_layout[i].size, "icon.ico image " + std::to_string(i + 1));
    expect_ring(decode_png(png), "icon.ico image " + std::to_string(i + 1));
    // Adding each byte count and comparing the sum with the next entry's offset, and at the end
    // with the file size, proves that the images are packed back to back in directory order.
    expected_offset += e.bytes;
  }
  EXPECT_EQ(expected_offset, ico.size()) << "nothing after the last image";
}

struct PngFileCase {
  const char* path;
  std::uint32_t size;
};

// The loose packaging PNGs and the product image get the same checks, and each must be the size
// its name gives (256 for the @2x file).
TEST(PackagingPngs, AreSquareRgbaPngsOfTheirNamedSize) {
  const PngFileCase cases[] = {{"icons/32x32.png", 32},
                               {"icons/128x128.png", 128},
                               {"icons/128x128@2x.png", 256},
                               {"dist/pellux.png", 500}};
  for (const auto& c : cases) {
    const auto png = read_file(source_path(c.path));
    expect_rgba_png(png, c.size, c.path);
    expect_ring(decode_png(png), c.path);
  }
}

// The motif must lie within the box from (55,38) to (446,455) and must reach within 4 pixels of
// each of its sides.
TEST(ProductImage, VisiblePixelsReachButStayWithinTheirArea) {
  const Decoded image = decode_png(read_file(source_path("dist/pellux.png")));
  const Bounds b = visible_bounds(image);
  ASSERT_FALSE(b.empty);
  EXPECT_GE(b.left, 55u);
  EXPECT_LE(b.right, 446u);
  EXPECT_GE(b.top, 38u);
  EXPECT_LE(b.bottom, 455u);
  // The ring fills its area rather than floating small inside it.
  constexpr std::uint32_t slack = 4;
  EXPECT_LE(b.left, 55u + slack);
  EXPECT_GE(b.right, 446u - slack);
  EXPECT_LE(b.top, 38u + slack);
  EXPECT_GE(b.bottom, 455u - slack);
}

TEST(ProductImage, ShardsAreGreyAndEdgesSoft) {
  const Decoded image = decode_png(read_file(source_path("dist/pellux.png")));
  std::size_t partly_transparent = 0;
  // Steps four bytes at a time, one RGBA pixel per step.
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const int r = image.rgba[i], g = image.rgba[i + 1], b = image.rgba[i + 2], a = image.rgba[i + 3];
    if (a > 0 && a < 255) ++partly_transparent;
    // Pixels below half alpha count toward softness but are not checked for colour.
    if (a < 128) continue;
    // Grey means the largest and smallest of R, G and B differ by at most 24: (120,130,140) passes
    // with a spread of 20. ASSERT stops at the first failing pixel, so a coloured image reports
    // one pixel rather than thousands.
    ASSERT_LE(std::max({r, g, b}) - std::min({r, g, b}), 24) << "pixel " << i / 4 << " is not grey";
  }
  // More than 1000 partly transparent pixels out of the 250000 in a 500 x 500 image.
  EXPECT_GT(partly_transparent, 1000u) << "anti-aliased, feathered outlines";
}

}  // namespace
}  // namespace identity_test
