/*
 * Tests launchable_address, which turns text into something the default handler can open. Text
 * with a scheme passes through byte for byte, and absolute paths become percent-encoded file
 * addresses. Text that is empty, relative, led by a dash, a digit or a space, or that holds a NUL,
 * is refused with an error.
 */
#include "platform/gtk/default_opener.h"

#include <gtest/gtest.h>

namespace platform::gtk {
namespace {

TEST(LaunchableAddress, AddressesPassUnchangedAndAbsolutePathsBecomeFileAddresses) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://example.com/a b?x=1&y=$(id)", "https://example.com/a b?x=1&y=$(id)"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"x-custom+scheme:-not-an-option", "x-custom+scheme:-not-an-option"},
      {"/tmp/a file.pdf", "file:///tmp/a%20file.pdf"},
      {"/-rf", "file:///-rf"},
  };
  for (const auto& [text, address] : cases) {
    const auto launchable = launchable_address(text);
    ASSERT_TRUE(launchable.ok()) << text << ": " << launchable.error().message;
    EXPECT_EQ(launchable.value(), address) << text;
  }
}

TEST(LaunchableAddress, RefusesWhatCouldReadAsAnOptionOrIsNoAddress) {
  using namespace std::string_view_literals;
  for (const std::string_view text :
       {"-version"sv, "--help"sv, "-"sv, ""sv, "relative/path"sv, "./file"sv, "1http://x"sv, " https://x"sv,
        "https://a.example/\0https://b.example/"sv}) {
    const auto launchable = launchable_address(text);
    ASSERT_FALSE(launchable.ok()) << text;
    // rfind from position 0 only matches at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(launchable.error().message.rfind("failed to open with the default handler: ", 0), 0u)
        << launchable.error().message;
  }
}

}  // namespace
}  // namespace platform::gtk
