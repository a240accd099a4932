#include "tools/asset_table/packaging.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <system_error>

#include "tools/asset_table/html_scripts.h"

namespace asset_table {
namespace {

constexpr int brotli_quality = 11;
constexpr int brotli_window_bits = 22;

platform::Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return platform::make_error("cannot read " + path.string() + ": " + error.message());
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in || in.peek() != std::char_traits<char>::eof()) {
    return platform::make_error("cannot read " + path.string() + " whole");
  }
  return bytes;
}

// Brotli writes its header fields least significant bit first.
class BitWriter {
 public:
  void write(std::size_t value, std::size_t bits) {
    for (std::size_t i = 0; i < bits; ++i) {
      if (used_bits_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u)
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | 1u << (used_bits_ % 8));
      ++used_bits_;
    }
  }
  // Pads with zero bits to the byte boundary, then copies the bytes.
  void append_aligned(std::span<const std::uint8_t> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    used_bits_ = bytes_.size() * 8;
  }
  std::vector<std::uint8_t> bytes() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_bits_ = 0;
};

bool round_trips(std::span<const std::uint8_t> stream, std::span<const std::uint8_t> original) {
  std::vector<std::uint8_t> decoded(original.size() + 1);
  std::size_t decoded_size = decoded.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &decoded_size, decoded.data()) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    return false;
  }
  return decoded_size == original.size() && std::equal(original.begin(), original.end(), decoded.begin());
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

platform::Result<PackagedFile> package_file(const std::filesystem::path& path, std::string key) {
  auto bytes = read_file(path);
  if (!bytes.ok()) return bytes.error();
  auto stream = compress(bytes.value());
  if (!stream.ok()) return platform::make_error(path.string() + ": " + stream.error().message);

  PackagedFile file{std::move(key), std::move(stream).value(), std::nullopt};
  if (file.key.ends_with(".html")) {
    auto scripts = inline_scripts(as_text(bytes.value()));
    if (!scripts.ok()) return platform::make_error(path.string() + ": " + scripts.error().message);
    file.script_hashes.emplace();
    for (std::string_view script : scripts.value()) file.script_hashes->push_back(script_hash_source(script));
  }
  return file;
}

std::string key_of(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::string key = "/";
  key += file.lexically_relative(folder).generic_string();
  return key;
}

// A string literal that reproduces the bytes exactly; octal escapes cannot
// swallow a following digit the way hex escapes swallow hex letters.
std::string cpp_literal(std::string_view text) {
  std::string literal = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || byte < 0x20 || byte >= 0x7F || c == '?') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      literal += escape;
    } else {
      literal += c;
    }
  }
  return literal + "\"";
}

void write_byte_array(std::string& out, std::string_view name, std::span<const std::uint8_t> bytes) {
  out += "constexpr std::uint8_t " + std::string(name) + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += i % 20 == 0 ? "\n    " : " ";
    out += std::to_string(bytes[i]);
    out += ',';
  }
  out += "\n};\n";
}

}  // namespace

std::string script_hash_source(std::string_view script) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                  &g_checksum_free);
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(script.data()),
                    static_cast<gssize>(script.size()));
  guint8 digest[32];
  gsize digest_size = sizeof digest;
  g_checksum_get_digest(checksum.get(), digest, &digest_size);
  std::unique_ptr<gchar, decltype(&g_free)> base64(g_base64_encode(digest, digest_size), &g_free);
  return "'sha256-" + std::string(base64.get()) + "'";
}

platform::Result<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t stream_size = stream.size();
  if (!BrotliEncoderCompress(brotli_quality, brotli_window_bits, BROTLI_MODE_GENERIC, bytes.size(),
                             bytes.data(), &stream_size, stream.data())) {
    return platform::make_error("Brotli compression failed");
  }
  stream.resize(stream_size);
  if (!bytes.empty() && stream.size() + stream.size() / 32 >= bytes.size()) stream = stored_stream(bytes);
  if (!round_trips(stream, bytes)) return platform::make_error("Brotli stream does not decode back");
  return stream;
}

std::vector<std::uint8_t> stored_stream(std::span<const std::uint8_t> bytes) {
  constexpr std::size_t max_block = std::size_t{1} << 24;
  BitWriter out;
  out.write(1, 1);  // WBITS: a 1 bit, then the window size less 17 in three bits
  out.write(brotli_window_bits - 17, 3);
  for (std::size_t offset = 0; offset < bytes.size(); offset += max_block) {
    std::size_t length = std::min(bytes.size() - offset, max_block);
    std::size_t nibbles = length - 1 < (std::size_t{1} << 16)   ? 4
                          : length - 1 < (std::size_t{1} << 20) ? 5
                                                                : 6;
    out.write(0, 1);  // ISLAST
    out.write(nibbles - 4, 2);
    out.write(length - 1, nibbles * 4);
    out.write(1, 1);  // ISUNCOMPRESSED
    out.append_aligned(bytes.subspan(offset, length));
  }
  out.write(1, 1);  // ISLAST
  out.write(1, 1);  // ISLASTEMPTY
  return std::move(out).bytes();
}

platform::Result<std::vector<PackagedFile>> package_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return platform::make_error("front-end folder " + folder.string() + " does not exist or is not a folder");
  }
  std::vector<PackagedFile> files;
  std::filesystem::recursive_directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (it->is_directory(error)) continue;
    if (!it->is_regular_file(error)) {
      return platform::make_error(it->path().string() + " is neither a regular file nor a folder");
    }
    auto file = package_file(it->path(), key_of(it->path(), folder));
    if (!file.ok()) return file.error();
    files.push_back(std::move(file).value());
  }
  if (error) return platform::make_error("cannot walk " + folder.string() + ": " + error.message());
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return files;
}

std::string table_source(const std::vector<PackagedFile>& files, std::string_view qualified_function,
                         std::string_view header) {
  std::string out = "// Generated by asset_table_gen; do not edit.\n#include <cstdint>\n\n";
  out += "#include \"platform/assets/asset_table.h\"\n";
  if (!header.empty()) out += "#include \"" + std::string(header) + "\"\n";
  out += "\nnamespace {\n\nusing platform::assets::HashSource;\n\n";

  bool any_page = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    write_byte_array(out, "stream_" + std::to_string(i), files[i].brotli);
    if (files[i].script_hashes && !files[i].script_hashes->empty()) {
      out += "constexpr HashSource page_" + std::to_string(i) + "[] = {\n";
      for (const std::string& hash : *files[i].script_hashes) {
        out += "    {HashSource::Kind::script, " + cpp_literal(hash) + "},\n";
      }
      out += "};\n";
    }
    any_page = any_page || files[i].script_hashes.has_value();
  }
  if (!files.empty()) {
    out += "\nconstexpr platform::assets::AssetEntry entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out += "    {" + cpp_literal(files[i].key) + ", stream_" + std::to_string(i) + "},\n";
    }
    out += "};\n";
  }
  if (any_page) {
    out += "\nconstexpr platform::assets::PageHashList page_hashes[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!files[i].script_hashes) continue;
      std::string sources = files[i].script_hashes->empty() ? "{}" : "page_" + std::to_string(i);
      out += "    {" + cpp_literal(files[i].key) + ", " + sources + "},\n";
    }
    out += "};\n";
  }
  out += "\n}  // namespace\n\n";

  std::size_t separator = qualified_function.rfind("::");
  std::string_view space = separator == std::string_view::npos ? "" : qualified_function.substr(0, separator);
  std::string_view name =
      separator == std::string_view::npos ? qualified_function : qualified_function.substr(separator + 2);
  if (!space.empty()) out += "namespace " + std::string(space) + " {\n\n";
  out += "platform::assets::EmbeddedAssets " + std::string(name) + "() {\n";
  out += "  // The global hash list is empty.\n";
  out += "  return {" + std::string(files.empty() ? "{}" : "entries") + ", {}, " +
         std::string(any_page ? "page_hashes" : "{}") + "};\n}\n";
  if (!space.empty()) out += "\n}  // namespace " + std::string(space) + "\n";
  return out;
}

}  // namespace asset_table
