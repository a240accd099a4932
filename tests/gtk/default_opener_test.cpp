#include "platform/gtk/default_opener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

// A fake xdg-open first in PATH that records its arguments, one per line,
// after their count, and exits with $FAKE_OPENER_STATUS.
class DefaultOpener : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = fs::temp_directory_path() / ("fake-opener-" + std::to_string(::getpid()));
    fs::create_directories(bin_);
    record_ = bin_ / "record";
    std::ofstream script(bin_ / "xdg-open");
    script << "#!/bin/sh\n"
           << "printf '%s\\n' \"$#\" > '" << record_.string() << "'\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record_.string() << "'; done\n"
           << "exit ${FAKE_OPENER_STATUS:-0}\n";
    script.close();
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("FAKE_OPENER_STATUS");
    fs::remove_all(bin_);
  }
  std::string recorded() const {
    std::ifstream in(record_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path bin_, record_;
  std::string saved_path_;
};

TEST_F(DefaultOpener, PassesTheTextAsOneArgumentWithoutAShell) {
  const std::string text = "https://example.com/a b?x=1&y=$(touch pwned);`id` 'q'";
  ASSERT_TRUE(open_with_xdg_open(text).ok());
  EXPECT_EQ(recorded(), "1\n" + text + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(DefaultOpener, NonZeroExitIsAnError) {
  setenv("FAKE_OPENER_STATUS", "4", 1);
  const auto opened = open_with_xdg_open("https://example.com/");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message, "the default opener exited with status 4");
}

TEST_F(DefaultOpener, MissingOpenerIsAnError) {
  setenv("PATH", bin_.string().c_str(), 1);
  fs::remove(bin_ / "xdg-open");
  const auto opened = open_with_xdg_open("https://example.com/");
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().message.find("failed to start the default opener"), std::string::npos);
}

TEST_F(DefaultOpener, ZeroByteIsRefusedBeforeAnythingRuns) {
  const auto opened = open_with_xdg_open(std::string_view("https://a.example/\0https://b.example/", 37));
  ASSERT_FALSE(opened.ok());
  EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace platform::gtk
