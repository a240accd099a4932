/*
 * Backs the asset source with the compiled-in table. A lookup binary-searches the key-sorted
 * entries and decompresses the found Brotli stream into a new buffer. A hash-source query joins
 * the global list with the page's own list, which it finds the same way. The source keeps only the
 * table's three spans, so the data they point at must outlive it.
 */
#include "platform/assets/asset_table.h"

#include <algorithm>
#include <cassert>

#include "platform/assets/brotli_stream.h"

namespace platform::assets {
namespace {

template <class Item>
const Item* find_by_key(std::span<const Item> items, std::string_view key) {
  // The comparator compares each item's key with the wanted view, which is only correct if the
  // span is sorted by key. With keys "/a" and "/c" and wanted "/b", it lands on "/c", whose key
  // differs, so the result is nullptr.
  auto it = std::lower_bound(items.begin(), items.end(), key,
                             [](const Item& item, std::string_view wanted) { return item.key < wanted; });
  if (it == items.end() || it->key != key) return nullptr;
  return &*it;
}

template <class Item>
bool sorted_by_key(std::span<const Item> items) {
  return std::is_sorted(items.begin(), items.end(),
                        [](const Item& a, const Item& b) { return a.key < b.key; });
}

class EmbeddedAssetSource final : public AssetSource {
 public:
  explicit EmbeddedAssetSource(EmbeddedAssets assets) : assets_(assets) {
    // The binary search needs both tables sorted by key; assert checks this only in builds without
    // NDEBUG.
    assert(sorted_by_key(assets_.entries) && sorted_by_key(assets_.page_hashes));
  }

  void setup() override {}

  std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const override {
    const AssetEntry* entry = find_by_key(assets_.entries, key);
    if (entry == nullptr) return std::nullopt;
    // Every call decodes afresh, and a stream that fails to decode answers nothing, just like a
    // missing key.
    return decode_brotli_stream(entry->brotli);
  }

  std::span<const AssetEntry> entries() const override { return assets_.entries; }

  std::vector<HashSource> hash_sources(std::string_view key) const override {
    // The global sources go first and the page's own are appended after them.
    std::vector<HashSource> sources(assets_.global_hashes.begin(), assets_.global_hashes.end());
    if (const PageHashList* page = find_by_key(assets_.page_hashes, key)) {
      sources.insert(sources.end(), page->sources.begin(), page->sources.end());
    }
    return sources;
  }

 private:
  EmbeddedAssets assets_;
};

}  // namespace

std::unique_ptr<AssetSource> make_embedded_asset_source(EmbeddedAssets assets) {
  return std::make_unique<EmbeddedAssetSource>(assets);
}

}  // namespace platform::assets
