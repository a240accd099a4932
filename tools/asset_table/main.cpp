// asset_table_gen <front-end folder> <output.cpp> <qualified function> [<header>]
// Writes the embedded-asset table of the folder as a C++ source file.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/asset_table/packaging.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "asset_table_gen: %s\n", message.c_str());
  return 1;
}

// Written beside the target and renamed, so a failed run leaves no table.
bool write_atomically(const std::filesystem::path& output, const std::string& text) {
  std::filesystem::path partial = output;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    return fail("usage: asset_table_gen <front-end folder> <output.cpp> <qualified function> [<header>]");
  }
  auto files = asset_table::package_folder(argv[1]);
  if (!files.ok()) return fail(files.error().message);
  std::string source = asset_table::table_source(files.value(), argv[3], argc == 5 ? argv[4] : "");
  if (!write_atomically(argv[2], source)) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
