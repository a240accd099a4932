// Reads the compiled Windows resources back and checks every field that
// Windows shows or applies.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/identity/bytes.h"

namespace identity_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Numeric resource type ids as they are stored in the compiled file.
constexpr std::uint32_t rt_icon = 3;
constexpr std::uint32_t rt_group_icon = 14;
constexpr std::uint32_t rt_version = 16;
constexpr std::uint32_t rt_manifest = 24;
constexpr std::uint32_t english_us = 1033;

// One resource read from the .res file: its numeric ids and language, and a copy of its data.
struct Resource {
  std::uint32_t type = 0;  // numeric ids only; named entries are a fault here
  std::uint32_t name = 0;
  std::uint32_t language = 0;
  bool named = false;
  Bytes data;
};

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
std::size_t align4(std::size_t v) { return (v + 3) & ~std::size_t{3}; }

// A type or name field: 0xFFFF and a number, or a zero-terminated UTF-16 text.
std::size_t read_id(std::span<const std::uint8_t> res, std::size_t at, std::uint32_t& id, bool& named) {
  if (u16le(res, at) == 0xFFFF) {
    id = u16le(res, at + 2);
    return at + 4;
  }
  // A text id sets named and leaves id unchanged; the loop below skips UTF-16 units up to the zero
  // terminator.
  named = true;
  while (u16le(res, at) != 0) at += 2;
  return at + 2;
}

// The .res format: a zero-sized first entry, then header and data for each
// resource, every part aligned to four bytes.
std::vector<Resource> read_res(std::span<const std::uint8_t> res) {
  std::vector<Resource> out;
  std::size_t at = 0;
  // Each entry needs at least the two size fields that begin its header.
  while (at + 8 <= res.size()) {
    const std::uint32_t data_size = u32le(res, at);
    const std::uint32_t header_size = u32le(res, at + 4);
    Resource r;
    // The type and name fields follow the two sizes, and the padding after the name ends the
    // variable part of the header.
    std::size_t field = read_id(res, at + 8, r.type, r.named);
    field = align4(read_id(res, field, r.name, r.named));
    r.language = u16le(res, field + 6);  // after DataVersion and MemoryFlags
    // Data starts header_size bytes after the entry, whatever the id fields contained.
    const std::size_t data_at = at + header_size;
    if (data_at + data_size > res.size()) throw std::runtime_error("resource runs past the end of the file");
    r.data.assign(res.begin() + static_cast<std::ptrdiff_t>(data_at),
                  res.begin() + static_cast<std::ptrdiff_t>(data_at + data_size));
    // Only a first entry that is zero-sized with type and name 0 is dropped as the leading marker;
    // a later one is kept and fails the tests.
    const bool marker = out.empty() && data_size == 0 && r.type == 0 && r.name == 0;
    if (!marker) out.push_back(std::move(r));
    // The next header starts at the next four-byte boundary after the data: data ending at 37
    // moves on to 40.
    at = align4(data_at + data_size);
  }
  return out;
}

const std::vector<Resource>& compiled_resources() {
  // Parsed once, on first use, and shared by every test; RESOURCE_FILE is a macro that must expand
  // to the file's path.
  static const std::vector<Resource> resources = read_res(read_file(RESOURCE_FILE));
  return resources;
}

// Returns the first numbered resource with this type and name, whatever its language; if there is
// none it throws, which fails the calling test.
const Resource& find(std::uint32_t type, std::uint32_t name) {
  for (const auto& r : compiled_resources()) {
    if (r.type == type && r.name == name && !r.named) return r;
  }
  throw std::runtime_error("resource " + std::to_string(type) + "/" + std::to_string(name) + " missing");
}

TEST(Resources, AreExactlySixIconsTheGroupTheVersionAndTheManifestInEnglishUs) {
  std::vector<std::tuple<std::uint32_t, std::uint32_t>> ids;
  for (const auto& r : compiled_resources()) {
    EXPECT_FALSE(r.named) << "resources are numbered";
    EXPECT_EQ(r.language, english_us) << "type " << r.type << " name " << r.name;
    ids.emplace_back(r.type, r.name);
  }
  // Sorting makes the check independent of the order of resources in the file.
  std::sort(ids.begin(), ids.end());
  const std::vector<std::tuple<std::uint32_t, std::uint32_t>> expected = {
      {rt_icon, 1}, {rt_icon, 2},           {rt_icon, 3},    {rt_icon, 4},    {rt_icon, 5},
      {rt_icon, 6}, {rt_group_icon, 32512}, {rt_version, 1}, {rt_manifest, 1}};
  EXPECT_EQ(ids, expected);
}

struct GroupEntryCase {
  std::uint32_t id;
  std::uint32_t size;
  std::uint32_t dimension_byte;
};

TEST(Resources, IconGroupListsTheSixPngImagesOfTheIconFile) {
  const GroupEntryCase cases[] = {{1, 16, 16}, {2, 32, 32},   {3, 48, 48},
                                  {4, 64, 64}, {5, 128, 128}, {6, 256, 0}};
  const auto ico = read_file(source_path("icons/icon.ico"));
  const auto ico_images = ico_entries(ico);
  ASSERT_EQ(ico_images.size(), 6u);
  const Bytes& group = find(rt_group_icon, 32512).data;
  // A 6-byte header plus 14 bytes per entry, 90 bytes for six.
  ASSERT_EQ(group.size(), 6u + 6 * 14);
  EXPECT_EQ(u16le(group, 0), 0u) << "reserved";
  EXPECT_EQ(u16le(group, 2), 1u) << "type icon";
  EXPECT_EQ(u16le(group, 4), 6u) << "count";
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    // A group entry has 14 bytes, two fewer than an ICO file entry, because it ends in a 2-byte
    // icon id where the file has a 4-byte offset.
    const std::size_t at = 6 + 14 * i;
    EXPECT_EQ(group[at], c.dimension_byte) << "width";
    EXPECT_EQ(group[at + 1], c.dimension_byte) << "height";
    EXPECT_EQ(group[at + 2], 0) << "colour count";
    EXPECT_EQ(group[at + 3], 0) << "reserved";
    EXPECT_EQ(u16le(group, at + 4), 1u) << "planes";
    EXPECT_EQ(u16le(group, at + 6), 32u) << "bit count";
    EXPECT_EQ(u16le(group, at + 12), c.id) << "icon id";
    const Bytes& image = find(rt_icon, c.id).data;
    // The group's byte count must equal the size of the RT_ICON resource that its id points to.
    EXPECT_EQ(u32le(group, at + 8), image.size()) << "byte count is the PNG's size";
    const auto from_file = ico_image(ico, ico_images[i]);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), from_file.begin(), from_file.end()))
        << "RT_ICON holds the icon file's PNG unchanged";
    // The PNG width is the first IHDR field, at byte 16.
    EXPECT_EQ(u32be(image, 16), c.size) << "PNG width";
  }
}

// One node of the version-information tree.
struct VersionBlock {
  std::string key;
  std::uint32_t type = 0;  // 1: text value
  Bytes value;
  std::vector<VersionBlock> children;
};

// Keeps ASCII units, replaces any other unit with '?' and stops at the first zero, so only ASCII
// text can equal the expected strings.
std::string narrow(std::span<const std::uint8_t> utf16) {
  std::string out;
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const std::uint32_t unit = u16le(utf16, i);
    if (unit == 0) break;
    out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  }
  return out;
}

// Parses one node: length, value length, type, a zero-terminated UTF-16 key, then the value after
// four-byte padding, then children up to at + length. end receives at + length so the caller can
// find the next sibling.
VersionBlock read_block(std::span<const std::uint8_t> data, std::size_t at, std::size_t& end) {
  const std::uint32_t length = u16le(data, at);
  const std::uint32_t value_length = u16le(data, at + 2);
  VersionBlock block;
  block.type = u16le(data, at + 4);
  std::size_t p = at + 6;
  const std::size_t key_start = p;
  while (u16le(data, p) != 0) p += 2;
  block.key = narrow(data.subspan(key_start, p - key_start));
  p = align4(p + 2);
  // For text values the length counts UTF-16 units and doubles to bytes; for binary values it is
  // already in bytes, as with the 52-byte fixed info.
  const std::size_t value_bytes = block.type == 1 ? std::size_t{value_length} * 2 : value_length;
  block.value.assign(data.begin() + static_cast<std::ptrdiff_t>(p),
                     data.begin() + static_cast<std::ptrdiff_t>(p + value_bytes));
  p = align4(p + value_bytes);
  end = at + length;
  // The children fill the rest of the node's length, each starting on a four-byte boundary.
  while (p < end) {
    std::size_t child_end = 0;
    block.children.push_back(read_block(data, p, child_end));
    p = align4(child_end);
  }
  return block;
}

VersionBlock version_info() {
  const Bytes& data = find(rt_version, 1).data;
  std::size_t end = 0;
  // The root node starts at offset 0 of the version resource.
  return read_block(data, 0, end);
}

TEST(Resources, VersionFixedInfoSaysApplication010) {
  const VersionBlock root = version_info();
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // Thirteen 4-byte fields make 52 bytes.
  ASSERT_EQ(root.value.size(), 52u) << "VS_FIXEDFILEINFO";
  const std::pair<const char*, std::uint32_t> fields[] = {{"signature", 0xFEEF04BD},
                                                          {"structure version", 0x00010000},
                                                          {"file version high", 0x00000001},
                                                          {"file version low", 0},
                                                          {"product version high", 0x00000001},
                                                          {"product version low", 0},
                                                          {"flags mask", 0x3F},
                                                          {"flags", 0},
                                                          {"operating system", 0x00040004},
                                                          {"file type", 1},
                                                          {"file subtype", 0},
                                                          {"date high", 0},
                                                          {"date low", 0}};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    // Field i is read at 4*i, so the thirteen fields cover bytes 0 to 51 in order.
    EXPECT_EQ(u32le(root.value, 4 * i), fields[i].second) << fields[i].first;
  }
}

TEST(Resources, VersionStringsAreTheFiveInOneNeutralUnicodeTable) {
  const VersionBlock root = version_info();
  ASSERT_EQ(root.children.size(), 2u);
  const VersionBlock& string_info = root.children[0];
  EXPECT_EQ(string_info.key, "StringFileInfo");
  ASSERT_EQ(string_info.children.size(), 1u);
  const VersionBlock& table = string_info.children[0];
  EXPECT_EQ(table.key, "000004b0");
  std::vector<std::pair<std::string, std::string>> strings;
  // Each child is one string, its key the name and its value the text; type 1 marks a text value.
  for (const auto& s : table.children) {
    EXPECT_EQ(s.type, 1u) << s.key;
    strings.emplace_back(s.key, narrow(s.value));
  }
  const std::vector<std::pair<std::string, std::string>> expected = {{"CompanyName", "Brevitan"},
                                                                     {"FileDescription", "Dravent Pellux"},
                                                                     {"FileVersion", "0.1.0"},
                                                                     {"ProductName", "Dravent Pellux"},
                                                                     {"ProductVersion", "0.1.0"}};
  // Order counts: the strings must appear in exactly this order.
  EXPECT_EQ(strings, expected);
}

TEST(Resources, VersionTranslationIsNeutralLanguageUnicode) {
  const VersionBlock root = version_info();
  ASSERT_EQ(root.children.size(), 2u);
  const VersionBlock& var_info = root.children[1];
  EXPECT_EQ(var_info.key, "VarFileInfo");
  ASSERT_EQ(var_info.children.size(), 1u);
  EXPECT_EQ(var_info.children[0].key, "Translation");
  // The value is stored as two little-endian 16-bit words, so the raw bytes are compared directly.
  EXPECT_EQ(var_info.children[0].value, (Bytes{0x00, 0x00, 0xB0, 0x04}));
}

TEST(Resources, ManifestBindsCommonControlsSixAndNothingElse) {
  const Bytes& data = find(rt_manifest, 1).data;
  // The bytes are compared verbatim, so whitespace and line endings must match too.
  const std::string manifest(data.begin(), data.end());
  const std::string expected =
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "  <dependency>\n"
      "    <dependentAssembly>\n"
      "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
      "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
      "    </dependentAssembly>\n"
      "  </dependency>\n"
      "</assembly>\n";
  EXPECT_EQ(manifest, expected);
}

}  // namespace
}  // namespace identity_test
