/*
 * Tests how finished downloads are put in place, each test in a private folder under the system
 * temp folder that is wiped before and after it. A download is staged with make_staging_folder and
 * a file written inside it. move_to_free_name then moves it into the folder under the suggested
 * name, or under the first numbered name not taken, and leaves existing files and folders
 * untouched. Staging folders are checked for owner-only permissions and for removal with all their
 * contents. ensure_download_folder is checked for making missing parents and for failing when a
 * file blocks the path.
 */
#include "platform/gtk/download_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next call reads them.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DownloadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel runs of this binary out of each other's folders, and
    // remove_all clears whatever an earlier run with the same id left behind.
    folder_ = fs::temp_directory_path() / ("download-files-test-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A whole download in a staging folder of its own, as the engine leaves it.
  fs::path staged(const std::string& name, const std::string& bytes) {
    // The staging folder is made inside folder_, so TearDown's remove_all also removes every
    // staging folder a test leaves.
    auto staging = make_staging_folder(folder_);
    // EXPECT rather than ASSERT, since an ASSERT macro only works in a function returning void.
    EXPECT_TRUE(staging.ok()) << staging.error().message;
    const fs::path file = fs::path(staging.value()) / name;
    write_file(file, bytes);
    return file;
  }

  fs::path folder_;
};

TEST_F(DownloadFiles, ATakenNameIsLeftAloneAndTheNextFreeOneIsUsed) {
  write_file(folder_ / "report.csv", "MY OWN DATA");
  write_file(folder_ / "report (2).csv", "ALSO MINE");
  // "report.csv" and "report (2).csv" are taken, so the first placement gets number 1 and the
  // second skips 2 and lands on 3.
  const auto first = move_to_free_name(staged("report.csv", "first"), folder_, "report.csv");
  const auto second = move_to_free_name(staged("report.csv", "second"), folder_, "report.csv");
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(first.value(), (folder_ / "report (1).csv").string());
  EXPECT_EQ(second.value(), (folder_ / "report (3).csv").string());
  EXPECT_EQ(read_file(folder_ / "report.csv"), "MY OWN DATA");
  EXPECT_EQ(read_file(folder_ / "report (2).csv"), "ALSO MINE");
  EXPECT_EQ(read_file(first.value()), "first");
  EXPECT_EQ(read_file(second.value()), "second");
}

TEST_F(DownloadFiles, AFreeNameIsUsedAsItIs) {
  const auto placed = move_to_free_name(staged("notes.txt", "text"), folder_, "notes.txt");
  ASSERT_TRUE(placed.ok()) << placed.error().message;
  EXPECT_EQ(placed.value(), (folder_ / "notes.txt").string());
  EXPECT_EQ(read_file(placed.value()), "text");
}

TEST_F(DownloadFiles, AFolderUnderTheNameIsTakenToo) {
  fs::create_directory(folder_ / "data");
  // A directory under the suggested name counts as taken, so the file goes to "data (1)" and the
  // directory stays as it was.
  const auto placed = move_to_free_name(staged("data", "bytes"), folder_, "data");
  ASSERT_TRUE(placed.ok()) << placed.error().message;
  EXPECT_EQ(placed.value(), (folder_ / "data (1)").string());
  EXPECT_TRUE(fs::is_directory(folder_ / "data"));
}

TEST_F(DownloadFiles, AMissingStagedFileIsAnErrorAndMakesNothing) {
  // The staged path names nothing; the error must mention the requested name, and no file may
  // appear under it.
  const auto placed = move_to_free_name((folder_ / "gone").string(), folder_, "gone.csv");
  ASSERT_FALSE(placed.ok());
  EXPECT_NE(placed.error().message.find("gone.csv"), std::string::npos) << placed.error().message;
  EXPECT_FALSE(fs::exists(folder_ / "gone.csv"));
}

TEST_F(DownloadFiles, StagingFoldersArePrivateDistinctAndRemovedWithTheirFiles) {
  const auto one = make_staging_folder(folder_);
  const auto two = make_staging_folder(folder_);
  ASSERT_TRUE(one.ok() && two.ok());
  EXPECT_NE(one.value(), two.value());
  EXPECT_EQ(fs::path(one.value()).parent_path(), folder_);
  // Masking with perms::all drops any special bits, so only the nine permission bits are compared,
  // and they must be read, write and execute for the owner alone.
  EXPECT_EQ(fs::status(one.value()).permissions() & fs::perms::all, fs::perms::owner_all);
  write_file(fs::path(one.value()) / "part.csv", "half");
  // A second file beside the first shows that removal takes every file in the folder, while the
  // other staging folder stays.
  write_file(fs::path(one.value()) / "part.csv.wkdownload", "half");
  remove_staging_folder(one.value());
  EXPECT_FALSE(fs::exists(one.value()));
  EXPECT_TRUE(fs::exists(two.value()));
}

TEST_F(DownloadFiles, TheDownloadFolderIsMadeWithItsParents) {
  EXPECT_TRUE(ensure_download_folder((folder_ / "home" / "Downloads").string()).ok());
  EXPECT_TRUE(fs::is_directory(folder_ / "home" / "Downloads"));
  write_file(folder_ / "file", "x");
  // "file" is a regular file, so a folder below it cannot be made and the error names the failure.
  const auto blocked = ensure_download_folder((folder_ / "file" / "Downloads").string());
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().message.find("cannot make the download folder"), std::string::npos);
}

}  // namespace
}  // namespace platform::gtk
