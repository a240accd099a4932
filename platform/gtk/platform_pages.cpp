#include "platform/gtk/platform_pages.h"

namespace platform::gtk {

assets::EmbeddedAssets platform_page_assets();

namespace {

// A key in the platform's folder, as its own table names it; none for the
// application's keys.
std::optional<std::string_view> platform_key(std::string_view key) {
  if (!key.starts_with(platform_pages_folder)) return std::nullopt;
  key.remove_prefix(platform_pages_folder.size());
  if (!key.starts_with('/')) return std::nullopt;
  return key;
}

class WithPlatformPages final : public assets::AssetSource {
 public:
  explicit WithPlatformPages(const assets::AssetSource& application)
      : application_(application), platform_(assets::make_embedded_asset_source(platform_page_assets())) {}

  // The application's source is set up by its owner.
  void setup() override {}

  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override {
    if (auto own = platform_key(key)) return platform_->lookup(*own);
    return application_.lookup(key);
  }

  // Only the application's: the platform's pages are not its files.
  std::span<const assets::AssetEntry> entries() const override { return application_.entries(); }

  std::vector<assets::HashSource> hash_sources(std::string_view key) const override {
    if (auto own = platform_key(key)) return platform_->hash_sources(*own);
    return application_.hash_sources(key);
  }

 private:
  const assets::AssetSource& application_;
  std::unique_ptr<assets::AssetSource> platform_;
};

}  // namespace

std::unique_ptr<assets::AssetSource> with_platform_pages(const assets::AssetSource& application) {
  return std::make_unique<WithPlatformPages>(application);
}

}  // namespace platform::gtk
