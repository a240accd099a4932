/*
 * Assembles the application context from compiled-in constants. make_configuration fills the plain
 * settings from the identity and policy texts. build_context then adds the asset source, the
 * parsed version, the access authority, the window icon and the page script. The two steps that
 * can fail, parsing the version and building the authority, each print a message on the error
 * stream and return the error before any later part is filled.
 */
#include "config/context/context.h"

#include <cstdio>

#include "config/access/access_grant.h"
#include "config/identity/identity.h"
#include "config/policy/configured_policy.h"
#include "config/settings/deployment.h"
#include "platform/bridge/scripts.h"

namespace config {

namespace {

// Every string_view constant is copied into an owned std::string, so the configuration does not
// depend on where the constants live.
platform::Config make_configuration(std::string_view version_text) {
  platform::Config configuration;
  configuration.product_name = std::string(product_name);
  configuration.version = std::string(version_text);
  configuration.identifier = std::string(app_identifier);
  configuration.local_page_host = std::string(local_page_host);
  configuration.with_global_page_api = true;
  configuration.policy.policy = std::string(configured_policy());
  configuration.frontend_dist = "../dist";
  configuration.packaging_active = true;
  for (std::string_view icon : packaging_icons) configuration.packaging_icons.emplace_back(icon);
  configuration.install_mode = {platform::WebEngineInstallMode::Kind::download_bootstrapper, true, {}};
  configuration.allow_downgrades = true;
  return configuration;
}

}  // namespace

platform::Result<platform::Context> build_context(platform::assets::EmbeddedAssets assets) {
  // Forwards the compiled-in version text, "0.1.0", to the overload that can be tested.
  return build_context(assets, version_text);
}

platform::Result<platform::Context> build_context(platform::assets::EmbeddedAssets assets,
                                                  std::string_view version) {
  platform::Context context;
  context.config = make_configuration(version);
  context.assets = platform::assets::make_embedded_asset_source(assets);

  auto parsed_version = platform::parse_semver(version);
  if (!parsed_version) {
    // The %.*s format with an explicit length is used because a string_view need not end in a null
    // character.
    std::fprintf(stderr, "the package version \"%.*s\" is not a semantic version: %s\n",
                 static_cast<int>(version.size()), version.data(), parsed_version.error().message.c_str());
    return parsed_version.error();
  }
  // The version is moved in only after it has parsed, so the package information never holds an
  // unparsed version.
  context.package_info = {std::string(product_name), std::move(parsed_version).value(), package_authors,
                          package_description, package_name};

  // The authority is built after the version check, so a bad version is reported first.
  auto authority = build_access_authority();
  if (!authority) {
    std::fprintf(stderr, "the access grant could not be built: %s\n", authority.error().message.c_str());
    return authority.error();
  }
  context.authority = std::move(authority).value();

  context.default_window_icon = default_window_icon();
  context.global_page_scripts = std::vector<std::string_view>{platform::bridge::page_api_script()};
  context.isolation = platform::IsolationPattern::direct;
  return context;
}

}  // namespace config
