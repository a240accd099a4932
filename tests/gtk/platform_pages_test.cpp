// The platform's own pages served beside an application's, under its policy.

#include "platform/gtk/platform_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/assets/page_server.h"

namespace bridge_fixture {
platform::assets::EmbeddedAssets pages();
}

namespace platform::gtk {
namespace {

constexpr std::string_view origin = "http://pages.localhost";

// Copies the body bytes into a string so they can be searched.
std::string text_of(const assets::Response& response) {
  return std::string(response.body.begin(), response.body.end());
}

// Wraps the application's embedded pages with with_platform_pages under a policy that allows only
// the page's own origin. Members initialize in declaration order, so application_ exists before
// pages_ is built from it.
class PlatformPages : public ::testing::Test {
 protected:
  assets::Response serve(std::string_view path) {
    // The same origin fills both origin fields, and the policy goes by address.
    return assets::serve(*pages_, std::string(origin) + std::string(path), {origin, origin, &policy_});
  }

  std::unique_ptr<assets::AssetSource> application_ =
      assets::make_embedded_asset_source(bridge_fixture::pages());
  std::unique_ptr<assets::AssetSource> pages_ = with_platform_pages(*application_);
  assets::PolicySettings policy_{"default-src 'self'; script-src 'self'; style-src 'self'", {}};
};

TEST_F(PlatformPages, ErrorPageIsServedUnderThePolicyWithItsScript) {
  // The address in the query is percent-encoded.
  const auto page = serve("/__platform/page-stopped.html?address=https%3A%2F%2Fapp.example%2F");
  ASSERT_EQ(page.status, 200) << text_of(page);
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  const auto policy = page.header("Content-Security-Policy");
  ASSERT_TRUE(policy) << "the error page goes without the application's policy";
  // The served policy must allow styles by nonce, and the body must no longer hold the
  // placeholder, so the nonce has been put into the page.
  EXPECT_NE(policy->find("style-src 'self' 'nonce-"), std::string_view::npos) << *policy;
  const std::string body = text_of(page);
  EXPECT_NE(body.find("stopped unexpectedly"), std::string::npos);
  EXPECT_EQ(body.find("__STYLE_NONCE_PLACEHOLDER__"), std::string::npos);

  const auto script = serve("/__platform/page-stopped.js");
  ASSERT_EQ(script.status, 200);
  EXPECT_NE(text_of(script).find("location.replace"), std::string::npos);
}

TEST_F(PlatformPages, ApplicationPagesStayAsTheyWere) {
  const auto own = serve("/page.html");
  // Serving straight from the application source gives the reference that pages outside the
  // platform folder must match.
  const auto direct =
      assets::serve(*application_, std::string(origin) + "/page.html", {origin, origin, &policy_});
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(text_of(own).size(), text_of(direct).size());
  // Bodies are compared byte for byte here, while the page above is compared by size only.
  EXPECT_EQ(
      serve("/hello.txt").body,
      assets::serve(*application_, std::string(origin) + "/hello.txt", {origin, origin, &policy_}).body);
  // The platform's folder is not a prefix to match loosely.
  EXPECT_EQ(serve("/__platformX/page-stopped.html").body,
            assets::serve(*application_, std::string(origin) + "/__platformX/page-stopped.html",
                          {origin, origin, &policy_})
                .body);
}

}  // namespace
}  // namespace platform::gtk
