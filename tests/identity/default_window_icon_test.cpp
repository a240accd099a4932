// The compiled-in window icon against the icon file's first image, decoded
// here with libpng's row interface rather than the build step's.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "config/identity/identity.h"
#include "tests/identity/bytes.h"
#include "tests/identity/png_decode.h"

namespace identity_test {
namespace {

// The first directory entry, the 16 px image; at() throws when the directory is empty.
Decoded first_icon_image() {
  const auto ico = read_file(source_path("icons/icon.ico"));
  return decode_png(ico_image(ico, ico_entries(ico).at(0)));
}

TEST(DefaultWindowIcon, Is16By16AndPassesTheWindowInvariant) {
  const platform::Icon icon = config::default_window_icon();
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  // 16 x 16 pixels x 4 bytes = 1024.
  EXPECT_EQ(icon.rgba.size(), 1024u);
  EXPECT_TRUE(platform::check_icon(icon).ok());
}

TEST(DefaultWindowIcon, EqualsTheFirstImageOfTheIconFileTopRowFirst) {
  const Decoded expected = first_icon_image();
  // decode_png applies no transforms, so its bytes are RGBA pixels only when the file is 8-bit
  // RGBA; without that the comparison means nothing.
  ASSERT_EQ(expected.colour_type, PNG_COLOR_TYPE_RGBA);
  ASSERT_EQ(expected.bit_depth, 8);
  const platform::Icon icon = config::default_window_icon();
  const std::vector<std::uint8_t> actual(icon.rgba.begin(), icon.rgba.end());
  ASSERT_EQ(actual.size(), expected.rgba.size());
  // The first 64 bytes are one 16-pixel row; checking them on their own reports a vertically
  // flipped image as a top-row failure.
  EXPECT_TRUE(std::equal(actual.begin(), actual.begin() + 64, expected.rgba.begin())) << "top row";
  EXPECT_EQ(actual, expected.rgba);
  EXPECT_EQ(actual[3], 0) << "the top-left corner is transparent";
}

TEST(PackagingIcons, ListsTheFourIconFilesInOrderAndEachExists) {
  const std::vector<std::string_view> expected = {"icons/32x32.png", "icons/128x128.png",
                                                  "icons/128x128@2x.png", "icons/icon.ico"};
  // packaging_icons is copied into a vector so that order and contents compare in one expectation.
  EXPECT_EQ(std::vector<std::string_view>(config::packaging_icons.begin(), config::packaging_icons.end()),
            expected);
  for (auto path : config::packaging_icons) {
    EXPECT_TRUE(std::filesystem::is_regular_file(source_path(std::string(path)))) << path;
  }
}

}  // namespace
}  // namespace identity_test
