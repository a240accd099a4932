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
      // Addresses the engine loads with stray percent signs keep their origin.
      {"http://pages.localhost/titlebar.html#50%", "http://pages.localhost"},
      {"http://pages.localhost/titlebar.html#%zz", "http://pages.localhost"},
      {"http://pages.localhost/a%zz/b%?q=%%", "http://pages.localhost"},
      {"https://app.example.test/%E2%82", "https://app.example.test"},
      // Parsed as the command road parses them.
      {"http://PAGES.localhost./x", "http://pages.localhost."},
      {"http://pages%2elocalhost/x", "http://pages.localhost"},
      {"http://0x7f.1/", "http://127.0.0.1"},
      {"http://xn--nxasmq6b.example/", "http://xn--nxasmq6b.example"},
      {"http://\xce\xb2\xce\xb2.example/", "http://xn--nxaa.example"},
      {"ws://app.example.test/", "null"},
      {"blob:null/0b5c", "null"},
      // What that parser refuses stays opaque.
      {"http://pages.localhost:99999/", "null"},
      {"http://pa ges.localhost/", "null"},
      {"http://[::1/", "null"},
      {"http://pages%zzlocalhost/", "null"},
  };
  for (const Case& c : cases) {
    // Streaming c.uri names the failing row, since the loop reports no index.
    EXPECT_EQ(platform::gtk::origin_of_uri(c.uri), c.origin) << c.uri;
  }
  // A null pointer must also give "null".
  EXPECT_EQ(platform::gtk::origin_of_uri(nullptr), "null");
}

}  // namespace
