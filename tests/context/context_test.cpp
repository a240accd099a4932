/*
 * Builds the program's context from the embedded assets with config::build_context and checks what
 * it carries: the compiled-in configuration, the package information with its parsed version, the
 * default window icon, the asset table, the authority and the global page scripts. Each test
 * builds its own context through built(). The last test passes a version string explicitly and
 * expects the build to fail and to report on stderr.
 */
#include <gtest/gtest.h>

#include "config/assets/embedded_assets.h"
#include "config/context/context.h"
#include "config/settings/deployment.h"

namespace {

// The EXPECT prints the build error's message, so a failed build is reported before value() is
// taken from the result.
platform::Context built() {
  auto context = config::build_context(config::embedded_assets());
  EXPECT_TRUE(context) << (context ? "" : context.error().message);
  return std::move(context).value();
}

TEST(Context, CarriesTheCompiledInConfiguration) {
  const platform::Context context = built();
  const platform::Config& c = context.config;
  EXPECT_EQ(c.product_name, "Dravent Pellux");
  EXPECT_EQ(c.version, "0.1.0");
  EXPECT_EQ(c.identifier, config::app_identifier);
  EXPECT_EQ(c.local_page_host, "pellux.localhost");
  EXPECT_TRUE(c.windows.empty()) << "every window comes from the setup step";
  EXPECT_TRUE(c.with_global_page_api);
  ASSERT_TRUE(c.policy.policy.has_value());
  // rfind with a start position of 0 only matches at the beginning, so this checks that the policy
  // text starts with that prefix.
  EXPECT_EQ(c.policy.policy->rfind("default-src 'self' https://", 0), 0u) << *c.policy.policy;
  EXPECT_FALSE(c.policy.rewrite.off_for_all);
  EXPECT_TRUE(c.policy.rewrite.off_for.empty());
  EXPECT_FALSE(c.development_policy.has_value());
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_FALSE(c.disk_file_protocol_enabled);
  EXPECT_TRUE(c.extra_response_headers.empty());
  EXPECT_TRUE(c.capabilities.empty());
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_TRUE(c.packaging_active);
  EXPECT_EQ(c.packaging_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                         "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_EQ(c.install_mode.kind, platform::WebEngineInstallMode::Kind::download_bootstrapper);
  EXPECT_TRUE(c.allow_downgrades);
  EXPECT_EQ(context.isolation, platform::IsolationPattern::direct);
}

TEST(Context, CarriesThePackageInformationWithItsParsedVersion) {
  const platform::Context context = built();
  const platform::PackageInfo& info = context.package_info;
  EXPECT_EQ(info.name, "Dravent Pellux");
  // The fields are major, minor, patch and two empty strings; to_string() must give back the same
  // text as config.version.
  EXPECT_EQ(info.version, (platform::SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(info.version.to_string(), "0.1.0");
  EXPECT_EQ(info.authors, "Brevitan");
  EXPECT_EQ(info.package_name, "dravent-pellux-shell");
  EXPECT_NE(info.description.find("Dravent Pellux"), std::string_view::npos);
}

TEST(Context, CarriesTheIconTheTableTheGrantAndThePageApi) {
  const platform::Context context = built();
  ASSERT_TRUE(context.default_window_icon.has_value());
  EXPECT_EQ(context.default_window_icon->width, 16u);
  EXPECT_EQ(context.default_window_icon->height, 16u);
  // 16 × 16 pixels × 4 bytes per RGBA pixel = 1024 bytes.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 1024u);
  ASSERT_NE(context.assets, nullptr);
  EXPECT_TRUE(context.assets->lookup("/titlebar.html").has_value());
  EXPECT_NE(context.authority, nullptr);
  ASSERT_TRUE(context.global_page_scripts.has_value());
  ASSERT_EQ(context.global_page_scripts->size(), 1u);
  EXPECT_NE(context.global_page_scripts->front().find("__SHELL__"), std::string_view::npos);
}

TEST(Context, FailsOnAVersionThatIsNotSemantic) {
  // Each string breaks a semantic version in a different way: two parts, a leading 'v', leading
  // whitespace, a leading zero in the major part, and nothing at all.
  for (const char* version : {"0.1", "v0.1.0", " 0.1.0", "01.1.0", ""}) {
    ::testing::internal::CaptureStderr();
    auto context = config::build_context(config::embedded_assets(), version);
    // The captured text is read before the EXPECTs, so the failure report is checked for each
    // version separately.
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(context) << version;
    EXPECT_NE(report.find("not a semantic version"), std::string::npos) << report;
  }
}

}  // namespace
