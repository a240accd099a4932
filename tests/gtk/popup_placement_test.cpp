// Where a popup goes on the requester's monitor.

#include <gtest/gtest.h>

#include <array>

#include "platform/gtk/popup_window.h"

namespace platform::gtk {
namespace {

struct Case {
  const char* name;
  GdkRectangle requested;
  GdkRectangle work_area;
  GdkRectangle expected;
};

// A 1920 x 1080 monitor with a 40 px panel on top, and one to its right.
constexpr GdkRectangle left_monitor{0, 40, 1920, 1040};
constexpr GdkRectangle right_monitor{1920, 0, 1280, 1024};

const Case cases[] = {
    // A request without a position is centred, not put at the origin.
    {"centred", {0, 0, 480, 360}, left_monitor, {720, 380, 480, 360}},
    // ... on the requester's monitor, not the first one.
    {"centred on another monitor", {0, 0, 480, 360}, right_monitor, {2320, 332, 480, 360}},
    // A named position inside the area is kept.
    {"positioned", {50, 60, 300, 200}, left_monitor, {50, 60, 300, 200}},
    // One that would leave the area moves in, never off the monitor.
    {"past the far edges", {1800, 1000, 300, 200}, left_monitor, {1620, 880, 300, 200}},
    {"on another monitor", {2500, 10, 300, 200}, left_monitor, {1620, 40, 300, 200}},
    // A size larger than the area is cut to it.
    {"larger than the area", {0, 0, 4000, 3000}, right_monitor, {1920, 0, 1280, 1024}},
};

TEST(PopupPlacement, FitsTheRequestIntoTheWorkArea) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GdkRectangle placed = fit_popup(c.requested, c.work_area);
    EXPECT_EQ((std::array{placed.x, placed.y, placed.width, placed.height}),
              (std::array{c.expected.x, c.expected.y, c.expected.width, c.expected.height}));
  }
}

}  // namespace
}  // namespace platform::gtk
