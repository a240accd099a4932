#pragma once
// The application context record: everything compiled into the program that
// the platform needs, built once per run and read-only afterwards.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_table.h"
#include "platform/assets/page_policy.h"
#include "platform/core/icon.h"
#include "platform/core/semver.h"

namespace platform {

namespace access {
class Authority;
}

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// How an installer provides the web engine.
struct WebEngineInstallMode {
  enum class Kind { skip, download_bootstrapper, embed_bootstrapper, offline_installer, fixed_runtime };
  Kind kind = Kind::download_bootstrapper;
  bool silent = true;
  std::string fixed_runtime_path;  // fixed_runtime only
};

enum class IsolationPattern { direct, isolated };

struct Config {
  // Identity.
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;  // names the views' browsing-data folder
  // Host of the local page origin "http://<host>" (one label + ".localhost"),
  // under which packaged pages are served.
  std::string local_page_host;
  // Application.
  std::vector<std::string> windows;  // windows the platform creates itself
  bool with_global_page_api = false;
  // Security.
  assets::PolicySettings policy;
  std::optional<std::string> development_policy;
  bool freeze_prototype = false;
  bool disk_file_protocol_enabled = false;
  std::vector<std::string> disk_file_protocol_paths;
  std::vector<std::string> capabilities;
  std::vector<std::pair<std::string, std::string>> extra_response_headers;
  // Build.
  std::string frontend_dist;
  std::optional<std::string> development_url;
  // Packaging.
  bool packaging_active = false;
  std::vector<std::string> packaging_icons;
  WebEngineInstallMode install_mode;
  bool allow_downgrades = true;
};

struct Context {
  Config config;
  std::unique_ptr<assets::AssetSource> assets;
  std::optional<Icon> default_window_icon;
  PackageInfo package_info;
  std::shared_ptr<const access::Authority> authority;
  std::optional<std::vector<std::string_view>> global_page_scripts;
  IsolationPattern isolation = IsolationPattern::direct;
};

}  // namespace platform
