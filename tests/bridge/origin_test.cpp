// The origin the bridge attests for a document address.

#include <gtest/gtest.h>

#include "platform/gtk/webext/origin.h"

namespace {

TEST(AttestedOrigin, SerializesNetworkOriginsAndHidesTheRest) {
  struct Case {
    const char* uri;
    const char* origin;
  } cases[] = {
      {"http://pages.localhost/titlebar.html", "http://pages.localhost"},
      {"http://pages.localhost:8080/x", "http://pages.localhost:8080"},
      {"http://pages.localhost:80/x", "http://pages.localhost"},
      {"https://App.Example.test:443/a?b#c", "https://app.example.test"},
      {"https://app.example.test:8443/", "https://app.example.test:8443"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"blob:https://app.example.test/0b5c", "https://app.example.test"},
      {"about:blank", "null"},
      {"about:srcdoc", "null"},
      {"data:text/html,<p>x", "null"},
      {"file:///etc/passwd", "null"},
      {"javascript:alert(1)", "null"},
      {"", "null"},
      {"not a uri", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::gtk::origin_of_uri(c.uri), c.origin) << c.uri;
  }
  EXPECT_EQ(platform::gtk::origin_of_uri(nullptr), "null");
}

}  // namespace
