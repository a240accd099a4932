#pragma once
// The embedded-asset table: packaged files compiled into the program as
// Brotli streams, with the script hash sources each HTML page's policy needs.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::assets {

struct HashSource {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string_view text;  // "'sha256-<base64>'"
};

struct AssetEntry {
  std::string_view key;  // "/" + path relative to the front-end folder
  std::span<const std::uint8_t> brotli;
};

struct PageHashList {
  std::string_view key;
  std::span<const HashSource> sources;
};

// The table value: three references to constant data, sorted by key.
struct EmbeddedAssets {
  std::span<const AssetEntry> entries;
  std::span<const HashSource> global_hashes;
  std::span<const PageHashList> page_hashes;
};

// Where the page server finds packaged files. Any thread may call it.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  virtual void setup() = 0;
  // The file's bytes decompressed into a new buffer, or nothing when the key
  // has no entry or its stream does not decode.
  virtual std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const = 0;
  virtual std::span<const AssetEntry> entries() const = 0;
  // The global list followed by the page's own list (empty when it has none).
  virtual std::vector<HashSource> hash_sources(std::string_view key) const = 0;
};

// The asset source backed by the compiled-in table.
std::unique_ptr<AssetSource> make_embedded_asset_source(EmbeddedAssets assets);

}  // namespace platform::assets
