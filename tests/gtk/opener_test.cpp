// open_external through the shell and the GTK backend with a stand-in default
// handler that holds on for 15 s, as a browser started in the foreground
// does: the command is answered and the windows go on answering meanwhile.
// GIO reads the XDG folders once per process, so main() points them at a
// private tree before anything else runs.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backend_fixture.h"
#include "src/lib/shell.h"

namespace platform::gtk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path& tree() {
  static const fs::path path = fs::temp_directory_path() / ("opener-test-" + std::to_string(::getpid()));
  return path;
}
fs::path record_file() { return tree() / "record"; }
fs::path pid_file() { return tree() / "pid"; }

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The default handler of https: links in the private tree records its
// arguments, one per line after their count, then stays for 15 s.
void install_stand_in_handler() {
  const fs::path program = tree() / "bin" / "stand-in-opener";
  write_file(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record_file().string() + ".tmp'\nmv '" +
                          record_file().string() + ".tmp' '" + record_file().string() + "'\necho $$ > '" +
                          pid_file().string() + "'\nexec sleep 15\n");
  fs::permissions(program, fs::perms::owner_all);
  write_file(tree() / "data" / "applications" / "stand-in-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Stand-in opener\nExec=" + program.string() +
                 " %u\nMimeType=x-scheme-handler/https;\n");
  write_file(tree() / "config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=stand-in-opener.desktop\n");
  setenv("XDG_DATA_HOME", (tree() / "data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (tree() / "no-system-data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tree() / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (tree() / "no-system-config").c_str(), 1);
}

bool process_alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

struct Answer {
  int count = 0;
  bool fulfilled = false;
  Json value;
};

class OpenExternal : public Backend {
 protected:
  void SetUp() override {
    Backend::SetUp();
    fs::remove(record_file());
    fs::remove(pid_file());
  }
  void TearDown() override {
    // The stand-in is this test's own child's child: end it by its id.
    const std::string pid = read_file(pid_file());
    if (!pid.empty()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
    Backend::TearDown();
  }

  // Sends a command as the command road does; the answer lands in `answer`.
  bool send(const std::string& name, Json arguments, Answer& answer) {
    CommandRequest request;
    request.name = name;
    request.arguments = std::move(arguments);
    request.app = app_;
    request.responder = std::make_shared<Responder>([&answer](bool fulfilled, const Json& value) {
      ++answer.count;
      answer.fulfilled = fulfilled;
      answer.value = value;
    });
    return shell::handle_command(request);
  }

  pid_t stand_in_pid() {
    const std::string pid = read_file(pid_file());
    return pid.empty() ? 0 : static_cast<pid_t>(std::stol(pid));
  }
};

TEST_F(OpenExternal, IsAnsweredAndWindowsAnswerWhileTheHandlerStillRuns) {
  auto main = app_->create_window("main", WindowAttributes{});
  ASSERT_TRUE(main.ok());
  ASSERT_TRUE(pump_until([&] { return main.value()->state().value().visible; }));

  const std::string url = "https://example.test/a b?x=1&y=$(touch pwned);`id` 'q'";
  Answer opened;
  ASSERT_TRUE(send("open_external", Json{{"url", url}}, opened));
  ASSERT_TRUE(pump_until([&] { return opened.count > 0; }, 10s)) << "open_external was never answered";
  EXPECT_TRUE(opened.fulfilled) << opened.value;
  ASSERT_TRUE(pump_until([&] { return process_alive(stand_in_pid()); }, 10s)) << "the handler never ran";
  EXPECT_EQ(read_file(record_file()), "1\n" + url + "\n") << "one argument, never through a shell";
  EXPECT_FALSE(fs::exists("pwned"));

  // The stand-in holds on for 15 s; the window command is answered now.
  Answer minimized;
  ASSERT_TRUE(send("minimize_window", Json::object(), minimized));
  EXPECT_EQ(minimized.count, 1);
  EXPECT_TRUE(minimized.fulfilled) << minimized.value;
  EXPECT_TRUE(pump_until([&] { return main.value()->state().value().minimized; }, 10s));
  EXPECT_TRUE(process_alive(stand_in_pid())) << "the handler ended before the window command was answered";
}

TEST_F(OpenExternal, ALinkWithoutAHandlerIsAnsweredWithTheFailure) {
  Answer answer;
  ASSERT_TRUE(send("open_external", Json{{"url", "x-no-handler-here:thing"}}, answer));
  ASSERT_TRUE(pump_until([&] { return answer.count > 0; }, 10s));
  EXPECT_FALSE(answer.fulfilled);
  EXPECT_EQ(answer.value.get<std::string>().rfind("failed to open with the default handler: ", 0), 0u)
      << answer.value;
}

TEST_F(OpenExternal, ATextThatCouldReadAsAnOptionIsRefusedAndNothingRuns) {
  Answer answer;
  ASSERT_TRUE(send("open_external", Json{{"url", "--help"}}, answer));
  EXPECT_EQ(answer.count, 1) << "refused at once";
  EXPECT_FALSE(answer.fulfilled);
  // A link opened next reaches the handler alone: nothing went before it.
  Answer next;
  const std::string url = "https://example.test/next";
  ASSERT_TRUE(send("open_external", Json{{"url", url}}, next));
  ASSERT_TRUE(pump_until([&] { return fs::exists(record_file()); }, 10s)) << "the handler never ran";
  EXPECT_EQ(read_file(record_file()), "1\n" + url + "\n");
  // Running, and known by its id, so that the test's end can stop it.
  EXPECT_TRUE(pump_until([&] { return process_alive(stand_in_pid()); }, 10s));
}

}  // namespace
}  // namespace platform::gtk::testing

int main(int argc, char** argv) {
  platform::gtk::testing::install_stand_in_handler();
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (const auto removed = test_support::remove_tree(platform::gtk::testing::tree())) {
    std::fprintf(stderr, "cannot remove %s: %s\n", platform::gtk::testing::tree().c_str(),
                 removed.message().c_str());
    return 1;
  }
  return status;
}
