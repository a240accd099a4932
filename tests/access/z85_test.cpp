/*
 * Checks the Z85 encoder and decoder against a reference vector in both directions, and by round
 * trips over edge inputs. Also checks that inputs are refused when they have the wrong length,
 * characters outside the alphabet or groups above the 32-bit range. Finally checks that Builder's
 * command key is Z85 text of sixteen bytes.
 */
#include "platform/access/z85.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/core/builder.h"

namespace {

using platform::access::z85_decode;
using platform::access::z85_encode;

const std::vector<std::uint8_t> k_hello_world_bytes = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};

TEST(Z85, EncodesTheReferenceVector) {
  const auto text = z85_encode(k_hello_world_bytes);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "HelloWorld");
}

TEST(Z85, DecodesTheReferenceVector) {
  const auto bytes = z85_decode("HelloWorld");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes.value(), k_hello_world_bytes);
}

TEST(Z85, RoundTripsEveryByteValueAndTheExtremes) {
  std::vector<std::uint8_t> every_byte(256);
  for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<std::uint8_t>(i);
  // The inputs are empty, all-zero and all-one four-byte groups, every byte value once, and a
  // repeated high-bit byte.
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {}, {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, every_byte, std::vector<std::uint8_t>(16, 0x80)};
  for (const auto& input : inputs) {
    const auto text = z85_encode(input);
    ASSERT_TRUE(text.ok());
    // Every four bytes become five characters, so 256 bytes give 320 characters and the empty
    // input gives empty text.
    EXPECT_EQ(text.value().size(), input.size() / 4 * 5);
    const auto back = z85_decode(text.value());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), input);
  }
  EXPECT_EQ(z85_encode(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}).value(), "%nSc0");
}

TEST(Z85, RefusesWhatItCannotEncodeOrDecode) {
  // Encoding needs a multiple of four bytes, and both 3 and 17 leave a remainder.
  EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>{1, 2, 3}).ok());
  EXPECT_FALSE(z85_encode(std::vector<std::uint8_t>(17)).ok());
  const std::string_view bad_texts[] = {
      "Hello",                        // fine
      "Hell",                         // short group
      "HelloWorl",                    // short last group
      "Hel o",                        // blank is not in the alphabet
      "Hel\"o",                       // nor is a quote
      std::string_view("Hel\0o", 5),  // nor NUL
      "Hel\xc3o",                     // nor a non-ASCII byte
      "%nSc1",                        // one above 2^32 - 1
      "#####",                        // far above
  };
  // The first entry is the valid control, so the loop starts at index 1 and SCOPED_TRACE names any
  // entry that wrongly decodes.
  EXPECT_TRUE(z85_decode(bad_texts[0]).ok());
  for (std::size_t i = 1; i < std::size(bad_texts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(z85_decode(bad_texts[i]).ok());
  }
}

TEST(CommandKey, IsTwentyZ85CharactersOfSixteenFreshBytes) {
  std::set<std::string> keys;
  // Eight fresh builders must give eight different keys. Sixteen bytes encode to 16 / 4 * 5 = 20
  // characters.
  for (int i = 0; i < 8; ++i) {
    const std::string key = platform::Builder::create().command_key();
    ASSERT_EQ(key.size(), 20u);
    const auto bytes = z85_decode(key);
    ASSERT_TRUE(bytes.ok()) << key;
    EXPECT_EQ(bytes.value().size(), 16u);
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), 8u);
}

}  // namespace
