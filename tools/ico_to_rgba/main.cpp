// Checks an icon file and writes its first image, decoded to RGBA, as a C++
// source defining `config::default_window_icon()`; given a folder, it also
// writes every image there as <size>.png, for the desktop's icon theme:
//   ico_to_rgba <icon.ico> <output.cpp> <size>,<size>,... [<png folder>]
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/ico_to_rgba/icon_file.h"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot be read");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::uint32_t> parse_sizes(const std::string& text) {
  std::vector<std::uint32_t> sizes;
  std::istringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    sizes.push_back(static_cast<std::uint32_t>(std::stoul(item)));
  }
  return sizes;
}

std::string icon_source(const std::string& input, const ico_to_rgba::Rgba& rgba) {
  std::ostringstream out;
  out << "// Generated from " << input << " by ico_to_rgba; do not edit.\n"
      << "#include <cstdint>\n\n#include \"config/identity/identity.h\"\n\n"
      << "namespace config {\nnamespace {\n"
      << "constexpr std::uint8_t k_default_window_icon_rgba[] = {";
  for (std::size_t i = 0; i < rgba.bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(rgba.bytes[i]) << ",";
  }
  out << "\n};\n}  // namespace\n\n"
      << "platform::Icon default_window_icon() {\n"
      << "  return platform::Icon{k_default_window_icon_rgba, " << rgba.width << ", " << rgba.height << "};\n"
      << "}\n\n}  // namespace config\n";
  return out.str();
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

void write_pngs(const std::string& folder, const std::vector<ico_to_rgba::IconImage>& images) {
  for (const auto& image : images) {
    const std::string path = folder + "/" + std::to_string(image.size) + ".png";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.png.data()),
               static_cast<std::streamsize>(image.png.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: ico_to_rgba <icon.ico> <output.cpp> <size>,<size>,... [<png folder>]\n";
    return EXIT_FAILURE;
  }
  const std::string input = argv[1];
  try {
    const auto file = read_file(input);
    const auto images = ico_to_rgba::read_icon_file(file, parse_sizes(argv[3]));
    write_text(argv[2], icon_source(input, ico_to_rgba::decode_png(images.front().png)));
    if (argc == 5) write_pngs(argv[4], images);
  } catch (const std::exception& e) {
    std::cerr << "error: icon file " << input << ": " << e.what() << "\n";
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
