// Redraws the product image and the icon files from the motif and writes them
// into the source tree: artwork_generator <source-root> [<preview-size>...]
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/artwork/ico_writer.h"
#include "tools/artwork/motif.h"
#include "tools/artwork/png_writer.h"

namespace {

// The motif is stretched into the area below, not the whole 500 x 500 square.
constexpr std::uint32_t product_image_size = 500;
// Columns 55 to 446 and rows 38 to 455, as pixel edges.
constexpr artwork::PixelArea product_image_area{55, 38, 447, 456};

// A pixel spans [x, x+1), so it is inside only when both its edges are. With right = 447, column
// 446 passes and a visible pixel in column 447 throws. The throw stops write_artwork before the
// product file is written.
void check_within(const artwork::RgbaImage& image, artwork::PixelArea area) {
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const bool visible = image.rgba[(std::size_t{y} * image.width + x) * 4 + 3] != 0;
      const bool inside = x >= area.left && x + 1 <= area.right && y >= area.top && y + 1 <= area.bottom;
      if (visible && !inside) {
        throw std::runtime_error("visible pixel outside the image's area at " + std::to_string(x) + "," +
                                 std::to_string(y));
      }
    }
  }
}

std::vector<std::uint8_t> icon_png(std::uint32_t size) {
  return artwork::encode_png(
      artwork::draw_motif(size, artwork::icon_area(size), artwork::Fit::keep_proportions));
}

void write_artwork(const std::string& root) {
  const auto product = artwork::draw_motif(product_image_size, product_image_area, artwork::Fit::fill_area);
  check_within(product, product_image_area);
  artwork::write_file(root + "/dist/pellux.png", artwork::encode_png(product));

  std::vector<artwork::IcoImage> ico;
  // The indexes below depend on this order: 1 is 32, 4 is 128 and 5 is 256, which serves as the
  // @2x 128 file.
  for (std::uint32_t size : {16u, 32u, 48u, 64u, 128u, 256u}) {
    ico.push_back({size, icon_png(size)});
  }
  artwork::write_file(root + "/icons/icon.ico", artwork::build_ico(ico));
  artwork::write_file(root + "/icons/32x32.png", ico[1].png);
  artwork::write_file(root + "/icons/128x128.png", ico[4].png);
  artwork::write_file(root + "/icons/128x128@2x.png", ico[5].png);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: artwork_generator <source-root>\n";
    return EXIT_FAILURE;
  }
  try {
    // Drawing, encoding and writing errors arrive as exceptions and become a message and a failure
    // status. Files written earlier are kept.
    write_artwork(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "artwork_generator: " << e.what() << "\n";
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
