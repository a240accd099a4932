#pragma once
// The program's name, package information and icon files; fixed texts that
// the context builder hands on.

#include <array>
#include <string_view>

#include "platform/core/icon.h"

namespace config {

inline constexpr std::string_view product_name = "Dravent Pellux";
// Parsed into the package information's version when the context is built.
inline constexpr std::string_view version_text = "0.1.0";

inline constexpr std::string_view package_authors = "Brevitan";
inline constexpr std::string_view package_description =
    "An application shell on GTK and WebKitGTK for Dravent Pellux by Brevitan.";
inline constexpr std::string_view package_name = "dravent-pellux-shell";

// The packaging icon list; the last entry is the program's icon file.
inline constexpr std::array<std::string_view, 4> packaging_icons{
    "icons/32x32.png",
    "icons/128x128.png",
    "icons/128x128@2x.png",
    "icons/icon.ico",
};

// The first image of icons/icon.ico as 16 x 16 straight RGBA, top row first;
// the bytes are constant data of the program.
platform::Icon default_window_icon();

}  // namespace config
