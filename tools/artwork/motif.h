#pragma once

#include <cstdint>

#include "tools/artwork/png_writer.h"

namespace artwork {

// Pixel edges of the area that the visible (non-transparent) pixels must stay in.
struct PixelArea {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

enum class Fit {
  fill_area,         // reaches all four edges of the area
  keep_proportions,  // reaches two, centred between the others
};

// The product motif: a ring of grey stone shards around an empty centre on a
// transparent background, fitted into `area` of a `size` x `size` image.
// Smaller sizes get fewer, bolder shards. Deterministic for equal arguments.
RgbaImage draw_motif(std::uint32_t size, PixelArea area, Fit fit);

// The whole square with a small margin.
PixelArea icon_area(std::uint32_t size);

}  // namespace artwork
