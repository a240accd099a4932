// The build step that turns a front-end folder into the table.

#include "tools/asset_table/packaging.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/assets/support.h"

namespace {

using asset_table::PackagedFile;

const std::string fixture_dir = FIXTURE_DIR;
const std::string broken_fixture_dir = BROKEN_FIXTURE_DIR;

// Decodes into a buffer of size_limit bytes. Callers pass one more than the expected size, so an
// oversized output either fails to fit or differs in length, and a failure returns a marker string
// for the comparison to report.
std::string decode(const std::vector<std::uint8_t>& stream, std::size_t size_limit) {
  std::string out(size_limit, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS) {
    return "<does not decode>";
  }
  out.resize(size);
  return out;
}

TEST(ScriptHashSource, IsSha256InStandardBase64Quoted) {
  // Each result is 53 characters: 8 for 'sha256- plus 44 base64 characters for the 32-byte digest
  // plus the closing quote.
  EXPECT_EQ(asset_table::script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(asset_table::script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  std::string long_script(100000, 'x');
  // A 100000-byte script is checked against the test support's own hash helper rather than a
  // literal.
  EXPECT_EQ(asset_table::script_hash_source(long_script), assets_test::sha256_hash_source(long_script));
  EXPECT_EQ(asset_table::script_hash_source(long_script).size(), 53u);
}

TEST(PackageFolder, GivesEveryFileOneDecodableStreamUnderItsKeySorted) {
  auto files = asset_table::package_folder(fixture_dir);
  ASSERT_TRUE(files.ok()) << files.error().message;
  std::vector<std::string> keys;
  for (const PackagedFile& file : files.value()) keys.push_back(file.key);
  // Keys are paths under the folder with a leading slash, sorted, and files in subfolders such as
  // /docs/index.html are included.
  EXPECT_EQ(keys, (std::vector<std::string>{"/app.js", "/broken-text.html", "/docs/index.html", "/icon.svg",
                                            "/image.png", "/notes.txt", "/page.html", "/style.css"}));
  for (const PackagedFile& file : files.value()) {
    std::string original = assets_test::read_file(fixture_dir + file.key);
    // Each stream must decode back to the bytes read from the folder at that key.
    EXPECT_EQ(decode(file.brotli, original.size() + 1), original) << file.key;
    // The stream header declares a 22-bit window: WBITS bit 1, then 22 - 17 in three bits.
    ASSERT_FALSE(file.brotli.empty());
    EXPECT_EQ(file.brotli[0] & 0x0F, 0x0B) << file.key;
    // Only .html files carry a script hash list.
    EXPECT_EQ(file.script_hashes.has_value(), file.key.ends_with(".html")) << file.key;
  }
}

TEST(PackageFolder, ListsEachPagesScriptsAndAnEmptyListForPagesWithout) {
  auto files = asset_table::package_folder(fixture_dir);
  ASSERT_TRUE(files.ok());
  for (const PackagedFile& file : files.value()) {
    // Only /page.html holds an inline script, and every other page gets an empty list rather than
    // none.
    if (file.key == "/page.html") {
      EXPECT_EQ(*file.script_hashes,
                std::vector<std::string>{assets_test::sha256_hash_source("document.title += \" > ready\";")});
    } else if (file.script_hashes) {
      EXPECT_TRUE(file.script_hashes->empty()) << file.key;
    }
  }
}

TEST(PackageFolder, RejectsBadInputWithTheFileAndTheReason) {
  auto broken = asset_table::package_folder(broken_fixture_dir);
  ASSERT_FALSE(broken.ok());
  // The error must name both the failing file and the reason.
  EXPECT_NE(broken.error().message.find("unterminated.html"), std::string::npos) << broken.error().message;
  EXPECT_NE(broken.error().message.find("unterminated <script>"), std::string::npos)
      << broken.error().message;

  auto missing = asset_table::package_folder(fixture_dir + "/no-such-folder");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("does not exist"), std::string::npos);

  // A path that names a file rather than a folder is refused too.
  auto file_not_folder = asset_table::package_folder(fixture_dir + "/page.html");
  EXPECT_FALSE(file_not_folder.ok());
}

TEST(Compress, CarriesIncompressibleFilesAsStoredDataOfAnyLength) {
  // The noise is 16 MiB plus 3 bytes of fixed-seed shift-and-xor output, so every run uses the
  // same hard-to-compress data.
  std::vector<std::uint8_t> noise((std::size_t{1} << 24) + 3);
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::uint8_t& byte : noise) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<std::uint8_t>(state);
  }
  // Sizes sit at and just past 64 KiB, 1 MiB and 16 MiB. For example, 16 MiB + 3 bytes rounds up
  // to two blocks, allowing at most 10 bytes of overhead.
  for (std::size_t size : {std::size_t{1}, std::size_t{65536}, std::size_t{65537}, std::size_t{1} << 20,
                           (std::size_t{1} << 20) + 1, std::size_t{1} << 24, noise.size()}) {
    std::span<const std::uint8_t> file(noise.data(), size);
    std::vector<std::uint8_t> stream = asset_table::stored_stream(file);
    std::size_t blocks = (size + (std::size_t{1} << 24) - 1) >> 24;
    EXPECT_LE(stream.size(), size + 5 * blocks) << size;
    EXPECT_EQ(decode(stream, size + 1), std::string(file.begin(), file.end())) << size;
  }
  // The encoder's own output is kept only when it saves enough.
  std::span<const std::uint8_t> image_like(noise.data(), 70000);
  // 70000 noisy bytes must come back as exactly 70005, one block's five bytes over the input, so
  // the stored form was chosen.
  auto stream = asset_table::compress(image_like);
  ASSERT_TRUE(stream.ok());
  EXPECT_EQ(stream.value().size(), image_like.size() + 5);
  EXPECT_EQ(decode(stream.value(), image_like.size() + 1), std::string(image_like.begin(), image_like.end()));
}

TEST(Compress, ShrinksText) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "<p class=\"row\">line " + std::to_string(i) + "</p>\n";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto stream = asset_table::compress(bytes);
  ASSERT_TRUE(stream.ok());
  // Two hundred near-identical lines must shrink to under a quarter of their size.
  EXPECT_LT(stream.value().size(), bytes.size() / 4);
  EXPECT_EQ(decode(stream.value(), bytes.size() + 1), text);
}

TEST(TableSource, EscapesKeysAndHandlesAnEmptyFolder) {
  std::vector<PackagedFile> files = {{"/a\"b\\c?\n\xC3\xA9", {1, 2}, std::vector<std::string>{}}};
  std::string source = asset_table::table_source(files, "ns::inner::table", "");
  // A quote, backslash, question mark, newline and each non-ASCII byte become three-digit octal
  // escapes in the generated string literal.
  EXPECT_NE(source.find("\"/a\\042b\\134c\\077\\012\\303\\251\""), std::string::npos) << source;
  // The qualified name splits into the enclosing namespace and the function name table.
  EXPECT_NE(source.find("namespace ns::inner {"), std::string::npos);
  EXPECT_NE(source.find("EmbeddedAssets table()"), std::string::npos);

  std::string empty = asset_table::table_source({}, "table", "");
  // An empty folder still gives a table function, returning three empty parts.
  EXPECT_NE(empty.find("return {{}, {}, {}};"), std::string::npos) << empty;
}

}  // namespace
