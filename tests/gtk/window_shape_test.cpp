/*
 * Checks rounded_region by probing single pixels of the cairo region it builds for a width, height
 * and corner radius, and checks which status codes describe_native_status turns into text.
 */
#include "platform/gtk/window_shape.h"

#include <gtest/gtest.h>

#include "platform/gtk/native_status.h"

namespace platform::gtk {
namespace {

bool covers(const cairo_region_t* region, int x, int y) {
  return cairo_region_contains_point(region, x, y) != 0;
}

TEST(RoundedRegion, CutsEveryCornerAndKeepsTheEdgesBetween) {
  cairo_region_t* region = rounded_region(100, 60, 8);
  // With radius 8 on 100 by 60, each corner pixel and the one diagonally inside it are cut, while
  // (8,8) and (91,51), a radius in from opposite corners, are kept.
  for (const auto& [x, y] : {std::pair{0, 0}, {99, 0}, {0, 59}, {99, 59}, {1, 1}, {98, 58}}) {
    EXPECT_FALSE(covers(region, x, y)) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{50, 0}, {50, 59}, {0, 30}, {99, 30}, {8, 8}, {91, 51}, {50, 30}}) {
    EXPECT_TRUE(covers(region, x, y)) << x << "," << y;
  }
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(region, &extents);
  EXPECT_EQ(extents.width, 100);
  EXPECT_EQ(extents.height, 60);
  cairo_region_destroy(region);
}

TEST(RoundedRegion, TinyWindowsStayCovered) {
  // A radius wider than the window still leaves its centre covered; a zero size gives an empty
  // region.
  cairo_region_t* region = rounded_region(6, 4, 8);
  EXPECT_TRUE(covers(region, 3, 2));
  cairo_region_destroy(region);
  region = rounded_region(0, 0, 8);
  EXPECT_TRUE(cairo_region_is_empty(region));
  cairo_region_destroy(region);
}

TEST(NativeStatus, DescribesTheCodesItReturns) {
  EXPECT_EQ(status_invalid_argument, static_cast<std::int32_t>(0x80070057u));
  EXPECT_LT(status_invalid_argument, 0);
  EXPECT_EQ(describe_native_status(status_invalid_argument), "The parameter is incorrect.");
  EXPECT_EQ(describe_native_status(status_not_implemented), "Not implemented");
  EXPECT_EQ(describe_native_status(static_cast<std::int32_t>(0x8000FFFFu)), std::nullopt);
  EXPECT_EQ(describe_native_status(0), std::nullopt);
}

}  // namespace
}  // namespace platform::gtk
