// The configured policy text made from the deployment settings.

#include "config/policy/configured_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/assets/support.h"

namespace assets_fixture {
std::string_view fixture_policy();  // made from fixed settings by the same CMake step
}

namespace {

TEST(ConfiguredPolicy, HasTheSevenDirectivesInOrderAndForm) {
  // The fixture text comes from fixed settings, so its seven directives, their order and the "; "
  // separators can be pinned literally.
  EXPECT_EQ(assets_fixture::fixture_policy(),
            "default-src 'self' https://app.example.test; "
            "script-src 'self' 'unsafe-inline' https://scripts.example; "
            "style-src 'self' 'unsafe-inline' https://scripts.example https://fontcss.example "
            "https://styles.example; "
            "font-src 'self' https://fontfiles.example https://styles.example data:; "
            "img-src 'self' https: data:; "
            "connect-src 'self' https://app.example.test wss://app.example.test; "
            "frame-src 'self' https://app.example.test");
}

TEST(ConfiguredPolicy, IsMadeFromThisBuildsDeploymentSettings) {
  const std::string remote = "https://" + std::string(REMOTE_APP_HOST);
  EXPECT_EQ(config::configured_policy(),
            "default-src 'self' " + remote +
                "; script-src 'self' 'unsafe-inline' " SCRIPT_CDN_ORIGIN
                "; style-src 'self' 'unsafe-inline' " SCRIPT_CDN_ORIGIN " " FONT_STYLESHEET_ORIGIN
                " " STYLE_CDN_ORIGIN "; font-src 'self' " FONT_FILE_ORIGIN " " STYLE_CDN_ORIGIN
                " data:; img-src 'self' https: data:; connect-src 'self' " +
                remote + " wss://" REMOTE_APP_HOST "; frame-src 'self' " + remote);
}

}  // namespace
