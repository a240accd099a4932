#include "platform/gtk/download_names.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace platform::gtk {
namespace {

using namespace std::string_literals;

// What any safe name must be, whatever was suggested.
void expect_one_safe_name(const std::string& name, const std::string& suggested) {
  EXPECT_FALSE(name.empty()) << suggested;
  EXPECT_EQ(name.find('/'), std::string::npos) << suggested;
  EXPECT_NE(name.front(), '.') << suggested;
  EXPECT_LE(name.size(), max_download_name_bytes) << suggested;
  EXPECT_TRUE(g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) << suggested;
}

TEST(SafeDownloadName, SuggestedNamesBecomeOneFileNameInTheFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.csv", "report.csv"},
      {"Bericht März 2024.pdf", "Bericht März 2024.pdf"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"  ...  ", "download"},
      {"/", "_"},
      {"../../etc/passwd", "_.._etc_passwd"},     // no way out of the folder
      {"/etc/passwd", "_etc_passwd"},             // nor an absolute path
      {"a\\b.txt", "a_b.txt"},                    // nor a separator of another system
      {".bashrc", "bashrc"},                      // no hidden file
      {"  report.csv  ", "report.csv"},           // no name that only differs by spaces
      {"bad\nname\t\x7f.txt", "bad_name__.txt"},  // control characters
      {"\xc2\x85next.txt", "_next.txt"},          // a control character beyond ASCII
      {"a\0b.txt"s,
       "a\xef\xbf\xbd"
       "b.txt"},                               // a zero byte does not end the name early
      {"caf\xe9.txt", "caf\xef\xbf\xbd.txt"},  // invalid UTF-8 is repaired
  };
  for (const auto& [suggested, expected] : cases) {
    const std::string name = safe_download_name(suggested);
    EXPECT_EQ(name, expected) << suggested;
    expect_one_safe_name(name, suggested);
  }
}

TEST(SafeDownloadName, LongNamesAreCutAtACharacterKeepingTheirExtension) {
  const std::string ascii = safe_download_name(std::string(300, 'x') + ".csv");
  EXPECT_EQ(ascii, std::string(max_download_name_bytes - 4, 'x') + ".csv");

  std::string accented;
  for (int i = 0; i < 150; ++i) accented += "é";  // two bytes each
  const std::string cut = safe_download_name(accented + ".pdf");
  expect_one_safe_name(cut, "é × 150");
  EXPECT_EQ(cut.substr(cut.size() - 4), ".pdf");
  EXPECT_GT(cut.size(), max_download_name_bytes - 6);

  // A tail after the last dot longer than any file type is just cut.
  const std::string long_tail = safe_download_name("a." + std::string(300, 'y'));
  EXPECT_EQ(long_tail.size(), max_download_name_bytes);
  EXPECT_EQ(long_tail.substr(0, 3), "a.y");
}

TEST(NumberedDownloadName, TheNumberGoesBeforeTheExtension) {
  const std::tuple<std::string, int, std::string> cases[] = {
      {"report.csv", 0, "report.csv"},
      {"report.csv", 1, "report (1).csv"},
      {"report.csv", 12, "report (12).csv"},
      {"report", 2, "report (2)"},
      {"archive.tar.gz", 1, "archive.tar (1).gz"},
  };
  for (const auto& [name, number, expected] : cases)
    EXPECT_EQ(numbered_download_name(name, number), expected);
}

TEST(DownloadFolder, TheHomeFolderItselfIsNeverTheDownloadFolder) {
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {nullptr, "/home/a", "/home/a/Downloads"},          {"", "/home/a", "/home/a/Downloads"},
      {"/home/a", "/home/a", "/home/a/Downloads"},  // how a disabled user folder is written
      {"/home/a/", "/home/a", "/home/a/Downloads"},       {"/home/a/Fetched", "/home/a", "/home/a/Fetched"},
      {"/data/downloads", "/home/a/", "/data/downloads"},
  };
  for (const auto& [configured, home, expected] : cases)
    EXPECT_EQ(download_folder(configured, home), expected) << (configured ? configured : "(none)");
}

}  // namespace
}  // namespace platform::gtk
