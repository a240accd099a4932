// The build step that turns the icon file into the default window icon must
// refuse a damaged or wrong-sized file, naming it, rather than compile
// whatever it finds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/identity/bytes.h"

namespace identity_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The parts of an ICO file kept separate, so a case can damage one of them and assemble builds a
// consistent file around it.
struct IcoParts {
  std::vector<Bytes> pngs;
  std::vector<IcoEntry> entries;  // offsets and byte counts are recomputed
  std::uint32_t reserved = 0;
  std::uint32_t type = 1;
  std::uint32_t count_override = 0;  // 0: the number of images
};

// Each case starts from the committed file's images and entries, so only the applied damage sets
// it apart from a valid file.
IcoParts real_icon_parts() {
  const auto ico = read_file(source_path("icons/icon.ico"));
  IcoParts parts;
  for (const auto& entry : ico_entries(ico)) {
    const auto png = ico_image(ico, entry);
    parts.pngs.emplace_back(png.begin(), png.end());
    parts.entries.push_back(entry);
  }
  return parts;
}

// Writes the low 16 bits little-endian; any higher bits are dropped.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

Bytes assemble(const IcoParts& parts) {
  Bytes out;
  put16(out, parts.reserved);
  put16(out, parts.type);
  // A nonzero count_override is written instead of the real count, so a count larger than the
  // images present can be tested (7 with six images).
  put16(out, parts.count_override ? parts.count_override : static_cast<std::uint32_t>(parts.pngs.size()));
  // The first image follows the 6-byte header and 16 bytes per entry: 102 for six images.
  auto offset = static_cast<std::uint32_t>(6 + 16 * parts.pngs.size());
  for (std::size_t i = 0; i < parts.pngs.size(); ++i) {
    // Entries are read by image index, so entries needs at least as many elements as pngs.
    const auto& e = parts.entries[i];
    for (auto b : {e.width_byte, e.height_byte, e.colour_count, e.reserved})
      out.push_back(static_cast<std::uint8_t>(b));
    put16(out, e.planes);
    put16(out, e.bit_count);
    // Byte count and offset come from the PNG bytes, not from the entry, so a PNG that a case
    // grows or shrinks still gets a directory pointing exactly at it.
    put32(out, static_cast<std::uint32_t>(parts.pngs[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(parts.pngs[i].size());
  }
  for (const auto& png : parts.pngs) out.insert(out.end(), png.begin(), png.end());
  return out;
}

// Rewrites one IHDR byte and its checksum, so that only the field is wrong.
void set_ihdr_byte(Bytes& png, std::size_t field, std::uint8_t value) {
  png[16 + field] = value;
  // The CRC covers the chunk type and data, 4 + 13 = 17 bytes from offset 12, and its big-endian
  // value goes at 29, right after the IHDR data.
  const auto crc = crc32(0, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i)
    png[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

Bytes text_chunk() {
  // Length 4, the type, then the keyword "a", its zero separator and the text "bc".
  Bytes chunk{0, 0, 0, 4, 't', 'E', 'X', 't', 'a', 0, 'b', 'c'};
  // The CRC covers the type and data, the 8 bytes after the length field.
  const auto crc = crc32(0, chunk.data() + 4, 8);
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
  return chunk;
}

struct RunResult {
  int exit_code;
  std::string errors;
  bool wrote_output;
};

// Runs the step through the shell on a file in the test's temp directory and captures stderr in a
// file; name keeps each case's files apart and is the input file name that the step must report.
RunResult run_build_step(const Bytes& ico, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "icon_build_step";
  std::filesystem::create_directories(dir);
  const auto input = dir / (name + ".ico");
  const auto output = dir / (name + ".cpp");
  const auto errors = dir / (name + ".err");
  // Removing any earlier output first means wrote_output reflects this run alone.
  std::filesystem::remove(output);
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  // Single quotes keep spaces in the paths intact, and the step is given the sizes 16 to 256 it
  // must find, in order.
  const std::string command = "'" + std::string(ICO_TO_RGBA) + "' '" + input.string() + "' '" +
                              output.string() + "' 16,32,48,64,128,256 2>'" + errors.string() + "'";
  // std::system returns the shell's encoded status, so only zero against nonzero is compared.
  const int status = std::system(command.c_str());
  // read_file throws if the shell did not create the error file.
  const auto text = read_file(errors.string());
  return {status, std::string(text.begin(), text.end()), std::filesystem::exists(output)};
}

struct FaultCase {
  const char* name;
  std::function<void(IcoParts&)> damage;
  const char* expected_message;
};

TEST(IconBuildStep, AcceptsTheCommittedIconFile) {
  const RunResult result = run_build_step(assemble(real_icon_parts()), "valid");
  EXPECT_EQ(result.exit_code, 0) << result.errors;
  EXPECT_TRUE(result.wrote_output);
}

TEST(IconBuildStep, RefusesDamagedOrWrongSizedFilesNamingThem) {
  const FaultCase cases[] = {
      {"cursor_type", [](IcoParts& p) { p.type = 2; }, "not an icon file"},
      {"reserved_set", [](IcoParts& p) { p.reserved = 1; }, "not an icon file"},
      {"count_past_directory", [](IcoParts& p) { p.count_override = 7; }, "holds 7 images"},
      {"image_missing",
       [](IcoParts& p) {
         // The last image and its entry go together, so the directory stays consistent and only
         // the count falls short.
         p.pngs.pop_back();
         p.entries.pop_back();
       },
       "holds 5 images"},
      {"sizes_out_of_order",
       [](IcoParts& p) {
         // Swapping both keeps each entry matched to its PNG, so only the order of sizes is wrong.
         std::swap(p.pngs[0], p.pngs[1]);
         std::swap(p.entries[0], p.entries[1]);
       },
       "image 1 is 32 pixels, expected 16"},
      {"entry_disagrees_with_png", [](IcoParts& p) { std::swap(p.pngs[0], p.pngs[1]); },
       "image 1 is 32x32 but its directory entry says 16x16"},
      {"not_square", [](IcoParts& p) { p.entries[0].height_byte = 32; }, "image 1 is not square"},
      {"palette_entry", [](IcoParts& p) { p.entries[2].colour_count = 16; }, "image 3 has a colour count"},
      {"no_planes", [](IcoParts& p) { p.entries[0].planes = 0; }, "1 plane of 32 bits"},
      {"bitmap_not_png", [](IcoParts& p) { p.pngs[0][1] = 'X'; }, "image 1 is not a PNG file"},
      {"rgb_without_alpha", [](IcoParts& p) { set_ihdr_byte(p.pngs[0], 9, 2); }, "image 1 is not 8-bit RGBA"},
      {"sixteen_bit", [](IcoParts& p) { set_ihdr_byte(p.pngs[3], 8, 16); }, "image 4 is not 8-bit RGBA"},
      {"interlaced", [](IcoParts& p) { set_ihdr_byte(p.pngs[0], 12, 1); }, "image 1 is interlaced"},
      {"ancillary_chunk",
       [](IcoParts& p) {
         const Bytes chunk = text_chunk();
         // Offset 33 is right after IHDR, so the chunk comes before the image data.
         p.pngs[1].insert(p.pngs[1].begin() + 33, chunk.begin(), chunk.end());
       },
       "image 2 carries a tEXt chunk"},
      {"corrupt_image_data", [](IcoParts& p) { p.pngs[0][40] ^= 0xFF; },
       "image 1 has a chunk with a wrong checksum"},
      {"trailing_bytes", [](IcoParts& p) { p.pngs[5].push_back(0); }, "image 6 has bytes after its IEND"},
      {"cut_short", [](IcoParts& p) { p.pngs[0].resize(p.pngs[0].size() - 20); }, "image 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh parts for every case, so damage from one case never carries into the next.
    IcoParts parts = real_icon_parts();
    c.damage(parts);
    const RunResult result = run_build_step(assemble(parts), c.name);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_FALSE(result.wrote_output);
    // The message must name the damaged input, found by the case name in the file name.
    EXPECT_NE(result.errors.find(std::string(c.name) + ".ico"), std::string::npos) << result.errors;
    EXPECT_NE(result.errors.find(c.expected_message), std::string::npos) << result.errors;
  }
}

TEST(IconBuildStep, RefusesAFileTooShortForADirectory) {
  // Three bytes cannot hold the 6-byte header.
  const RunResult result = run_build_step(Bytes{0, 0, 1}, "three_bytes");
  EXPECT_NE(result.exit_code, 0);
  EXPECT_NE(result.errors.find("too short for an icon directory"), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace identity_test
