#pragma once
// Pixel units: window sizes at creation are logical (device-independent);
// child-view bounds and size reads are physical (device pixels), measured
// from the top-left corner of the window's client area.

#include <cstdint>

namespace platform {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

}  // namespace platform
