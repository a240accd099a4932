/*
 * Tests external_scheme_of, which gives the lowercased scheme of an address the engine cannot
 * show. It gives nothing for the engine's own schemes (http, file, data, blob, about, javascript),
 * for empty text, for text without a scheme, and for a scheme starting with a digit.
 */
#include "platform/gtk/external_schemes.h"

#include <gtest/gtest.h>

namespace platform::gtk {
namespace {

TEST(ExternalScheme, SchemesTheEngineCannotShowAreTheSystems) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"mailto:support@example.invalid?subject=help", "mailto"},
      {"MailTo:someone@example.com", "mailto"},  // schemes are case-insensitive
      {"tel:+15550100", "tel"},
      {"x-other-program+v2:open?id=1", "x-other-program+v2"},
  };
  // Each address must yield a scheme, compared in lower case whatever case it was written in.
  for (const auto& [address, scheme] : cases) {
    const auto found = external_scheme_of(address);
    ASSERT_TRUE(found.has_value()) << address;
    EXPECT_EQ(*found, scheme) << address;
  }
}

TEST(ExternalScheme, TheEnginesOwnSchemesAndTextWithoutOneStayWithTheEngine) {
  for (const std::string_view address :
       {"https://example.com/", "HTTP://pellux.localhost/page.html", "file:///etc/passwd", "FILE:///home",
        "data:text/html,hi", "blob:https://example.com/1-2", "about:blank", "javascript:void(0)", "",
        "relative/path", "1x:not-a-scheme"}) {
    EXPECT_FALSE(external_scheme_of(address).has_value()) << address;
  }
}

}  // namespace
}  // namespace platform::gtk
