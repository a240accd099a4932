#pragma once
// The rounded outline of a window, as a region of rows (X11 window shapes
// are rectangle lists, so each corner is approximated row by row).

#include <cairo.h>

namespace platform::gtk {

inline constexpr int rounded_corner_radius = 8;  // logical pixels

// A new region covering a width x height rectangle with corners of the
// given radius cut away; the caller destroys it.
cairo_region_t* rounded_region(int width, int height, int radius);

}  // namespace platform::gtk
