/*
 * Checks parse_semver against two tables. Each valid string must split into major, minor, patch,
 * pre-release and build, and print back to exactly the same text. Each invalid string must fail
 * with a message containing "invalid semantic version". The cases probe leading zeros, empty
 * identifiers, separators, allowed characters, stray whitespace and bytes, and the 64-bit limit of
 * the numeric parts.
 */
#include "platform/core/semver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace platform {
namespace {

// The const char* expectations are compared against the parsed strings by content; an empty string
// means that part is absent.
struct ValidCase {
  const char* text;
  std::uint64_t major, minor, patch;
  const char* pre_release;
  const char* build;
};

class ValidVersion : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidVersion, ParsesIntoPartsAndPrintsBack) {
  const ValidCase& c = GetParam();
  auto parsed = parse_semver(c.text);
  ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
  EXPECT_EQ(parsed.value().major, c.major);
  EXPECT_EQ(parsed.value().minor, c.minor);
  EXPECT_EQ(parsed.value().patch, c.patch);
  EXPECT_EQ(parsed.value().pre_release, c.pre_release);
  EXPECT_EQ(parsed.value().build, c.build);
  // The round trip means parsing keeps identifiers as written, such as the leading zeros of build
  // "001".
  EXPECT_EQ(parsed.value().to_string(), c.text);
}

// The last case is 2^64 - 1 in the major and patch parts, the largest accepted; the invalid table
// holds the next value, 18446744073709551616.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidVersion,
    ::testing::Values(ValidCase{"0.1.0", 0, 1, 0, "", ""}, ValidCase{"0.0.0", 0, 0, 0, "", ""},
                      ValidCase{"10.20.30", 10, 20, 30, "", ""},
                      ValidCase{"1.0.0-alpha.1+build.5", 1, 0, 0, "alpha.1", "build.5"},
                      ValidCase{"1.0.0-alpha", 1, 0, 0, "alpha", ""},
                      ValidCase{"1.0.0+20130313144700", 1, 0, 0, "", "20130313144700"},
                      // Hyphens after the first belong to the pre-release.
                      ValidCase{"1.2.3----RC-SNAPSHOT.12.9.1--.12", 1, 2, 3, "---RC-SNAPSHOT.12.9.1--.12",
                                ""},
                      ValidCase{"1.2.3-0", 1, 2, 3, "0", ""},
                      ValidCase{"1.2.3-0a.01a", 1, 2, 3, "0a.01a", ""},
                      // Build identifiers may have leading zeros.
                      ValidCase{"1.2.3+001.-x", 1, 2, 3, "", "001.-x"},
                      ValidCase{"1.2.3-rc.1+build-1.b-2", 1, 2, 3, "rc.1", "build-1.b-2"},
                      ValidCase{"18446744073709551615.0.18446744073709551615", 18446744073709551615u, 0,
                                18446744073709551615u, "", ""}));

class InvalidVersion : public ::testing::TestWithParam<std::string> {};

TEST_P(InvalidVersion, IsRejectedWithAReason) {
  auto parsed = parse_semver(GetParam());
  // A failure message names the string that was wrongly accepted.
  ASSERT_FALSE(parsed.ok()) << "accepted: \"" << GetParam() << "\"";
  EXPECT_NE(parsed.error().message.find("invalid semantic version"), std::string::npos);
}

// The NUL case is built with an explicit length of 6, because a plain literal would end at the
// NUL. "1.2.3-01" fails while "1.2.3-0a.01a" passes, because only purely numeric pre-release
// identifiers reject leading zeros. The fullwidth digit and "é" are non-ASCII.
INSTANTIATE_TEST_SUITE_P(Table, InvalidVersion,
                         ::testing::Values("", "0", "0.1", "0.1.", ".1.0", "0..0", "1.2.3.4", "v0.1.0",
                                           "V1.0.0", " 0.1.0", "0.1.0 ", "0.1.0\n", "0 .1.0", "0.1 .0",
                                           "01.1.0", "1.01.0", "1.1.00", "+1.1.0", "-1.1.0", "1.2.3-",
                                           "1.2.3+", "1.2.3-+b", "1.2.3-01", "1.2.3-rc.00", "1.2.3-a..b",
                                           "1.2.3-a.", "1.2.3-.a", "1.2.3+a..b", "1.2.3+a+b", "1.2.3-a_b",
                                           "1.2.3-é", "1.2.3+b/c", "a.b.c", "1.2.x",
                                           "18446744073709551616.0.0", "0.99999999999999999999.0",
                                           "0.0.18446744073709551616", std::string("1.2.3\0", 6), "１.2.3"));

}  // namespace
}  // namespace platform
