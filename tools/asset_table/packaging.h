#pragma once
// The build step of the embedded-asset table: each file of the front-end
// folder becomes one Brotli stream under its key, and each HTML page gets
// the script hash sources of its inline scripts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace asset_table {

struct PackagedFile {
  std::string key;                                        // "/" + path relative to the folder
  std::vector<std::uint8_t> brotli;                       // the whole file as one stream
  std::optional<std::vector<std::string>> script_hashes;  // HTML pages only
};

// "'sha256-<standard base64 of the SHA-256 digest>'".
std::string script_hash_source(std::string_view script);

// One Brotli stream with a 22-bit window; fails only if the encoder does.
// Files that compression would shrink by less than 1/32 (images, archives)
// are carried as stored data instead, which decodes as a plain copy.
platform::Result<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> bytes);

// The bytes as uncompressed meta-blocks: the stream is five bytes longer
// than the file (per 16 MiB).
std::vector<std::uint8_t> stored_stream(std::span<const std::uint8_t> bytes);

// Every regular file below `folder`, sorted by key. A missing folder, an
// unreadable file or a page with unterminated markup is an error.
platform::Result<std::vector<PackagedFile>> package_folder(const std::filesystem::path& folder);

// C++ source defining `qualified_function` (e.g. "config::embedded_assets")
// that returns the table as constant data; includes `header` when given.
std::string table_source(const std::vector<PackagedFile>& files, std::string_view qualified_function,
                         std::string_view header);

}  // namespace asset_table
