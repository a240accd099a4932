/*
 * Tests that browsing_data_folder joins a data home with an identifier and gives nothing for a
 * missing or empty home, and that ensure_folder creates nested folders, accepts an existing one
 * and reports the system error when a path part is a file. Every case works in a per-process
 * temporary directory that SetUp empties and recreates and TearDown removes.
 */
#include "platform/gtk/browsing_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

class BrowsingData : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test binaries running at the same time from sharing one
    // directory.
    root_ = fs::temp_directory_path() / ("browsing-data-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(BrowsingData, FolderIsTheDataHomeJoinedWithTheIdentifier) {
  EXPECT_EQ(browsing_data_folder(std::string("/home/u/.local/share"), "org.example.app"),
            "/home/u/.local/share/org.example.app");
  EXPECT_EQ(browsing_data_folder(std::nullopt, "org.example.app"), std::nullopt);
  EXPECT_EQ(browsing_data_folder(std::string(), "org.example.app"), std::nullopt);
}

TEST_F(BrowsingData, CreatesMissingParents) {
  const fs::path folder = root_ / "a" / "b" / "org.example.app";
  ASSERT_TRUE(ensure_folder(folder.string()).ok());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(ensure_folder(folder.string()).ok()) << "an existing folder is fine";
}

TEST_F(BrowsingData, FailureCarriesTheSystemError) {
  std::ofstream(root_ / "file") << "not a folder";
  const auto created = ensure_folder((root_ / "file" / "org.example.app").string());
  ASSERT_FALSE(created.ok());
  EXPECT_NE(created.error().message.find("Not a directory"), std::string::npos) << created.error().message;
}

}  // namespace
}  // namespace platform::gtk
