/*
 * Builds a rounded window outline as a cairo region, out of one-pixel rows inset at each corner
 * plus a full-width middle band.
 */
#include "platform/gtk/window_shape.h"

#include <algorithm>
#include <cmath>

namespace platform::gtk {

namespace {

// How far row `row` (0 = outermost) of a corner is indented.
int corner_indent(int row, int radius) {
  // The row is measured at its pixel centre. With radius 8, row 0 is indented lround(8 - sqrt(64 -
  // 7.5²)) = 5 and row 7 is indented 0.
  const double dy = radius - (row + 0.5);
  return static_cast<int>(std::lround(radius - std::sqrt(radius * radius - dy * dy)));
}

void add_rectangle(cairo_region_t* region, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const cairo_rectangle_int_t rectangle{x, y, width, height};
  cairo_region_union_rectangle(region, &rectangle);
}

}  // namespace

cairo_region_t* rounded_region(int width, int height, int radius) {
  cairo_region_t* region = cairo_region_create();
  // Capping the radius at half the shorter side keeps the top and bottom rows from crossing. For
  // example, 10x6 with radius 8 uses radius 3.
  radius = std::clamp(radius, 0, std::min(width, height) / 2);
  for (int row = 0; row < radius; ++row) {
    const int indent = corner_indent(row, radius);
    add_rectangle(region, indent, row, width - 2 * indent, 1);
    add_rectangle(region, indent, height - 1 - row, width - 2 * indent, 1);
  }
  add_rectangle(region, 0, radius, width, height - 2 * radius);
  return region;
}

}  // namespace platform::gtk
