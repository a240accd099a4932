/*
 * Tests the built-in command table by calling its dispatch directly with hand-built requests. The
 * fixture builds a fake application with windows "main" and "other", views "toolbar" and "content"
 * inside "main", and two side-by-side monitors. Every request is sent from the "toolbar" view, so
 * a window or view query with no label acts on "main" or "toolbar". run requires that dispatch
 * accepts the name and that exactly one answer arrives, and value_of also requires that answer to
 * be fulfilled. Two coverage tests tie the set of provided names to the access grant and to a
 * documentation table.
 */
#include "platform/access/builtin_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "config/access/access_grant.h"
#include "fake_shell.h"
#include "platform/access/catalogue.h"
#include "platform/core/semver.h"

namespace access_test {
namespace {

using platform::access::builtin_command_name;
using platform::access::BuiltinCommands;

class BuiltinCommandsTest : public ::testing::Test {
 protected:
  BuiltinCommandsTest() {
    app->package.name = "Example App";
    // The version is parsed from text, so the "version" query checks that the prerelease part
    // survives being parsed and serialised back.
    app->package.version = platform::parse_semver("1.2.3-rc.1").value();
    main_window = app->add_window("main");
    other_window = app->add_window("other");
    other_window->window_title = "the other one";
    app->add_view("toolbar", "main");
    app->add_view("content", "main");
    // Moving "content" to y 90 lets the labelled position query be told apart from the sender's
    // own view, which reports y 57.
    app->views["content"]->pos = {0, 90};
    // Left spans x 0 to 1919 at scale 1 and right starts at x 1920 at scale 2. Each work area is
    // 40 px shorter than its monitor, so the work-area size is distinguishable from the full size.
    app->monitor_list = {
        Monitor{"left", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0},
        Monitor{"right", {1920, 0}, {2560, 1440}, {1920, 0}, {2560, 1400}, 2.0},
    };
  }

  // The answer of a provided command, sent from the view "toolbar".
  Answers::Answer run(std::string_view group, std::string_view command, Json arguments = Json::object()) {
    Answers answers;
    CommandRequest request{builtin_command_name(group, command),
                           std::move(arguments),
                           app->get_view("toolbar"),
                           app,
                           answers.responder(),
                           {}};
    // A true return means the group and command were recognised. Exactly one answer is expected
    // even when the command fails.
    EXPECT_TRUE(builtins.dispatch(group, command, request)) << command;
    EXPECT_EQ(answers.received.size(), 1u) << command;
    // Returning a placeholder avoids calling front() on an empty vector after the size expectation
    // has already failed.
    return answers.received.empty() ? Answers::Answer{false, nullptr} : answers.received.front();
  }

  Json value_of(std::string_view group, std::string_view command, Json arguments = Json::object()) {
    const auto answer = run(group, command, std::move(arguments));
    EXPECT_TRUE(answer.fulfilled) << command << ": " << answer.value;
    return answer.value;
  }

  std::shared_ptr<FakeApp> app = FakeApp::create();
  std::shared_ptr<FakeWindow> main_window;
  std::shared_ptr<FakeWindow> other_window;
  // The identifier and engine version given here are what the "identifier" and "engine_version"
  // queries answer with.
  BuiltinCommands builtins{{"com.example.app", "2.50.1"}};
};

TEST_F(BuiltinCommandsTest, ApplicationInformationComesFromThePackageAndTheConstruction) {
  EXPECT_EQ(value_of("app", "name"), "Example App");
  EXPECT_EQ(value_of("app", "version"), "1.2.3-rc.1");
  EXPECT_EQ(value_of("app", "identifier"), "com.example.app");
  EXPECT_EQ(value_of("app", "engine_version"), "2.50.1");
  EXPECT_EQ(value_of("app", "supports_multiple_windows"), true);

  // Without construction info these two commands are not provided at all, while package-based ones
  // such as "name" still are.
  const BuiltinCommands without_info;
  EXPECT_FALSE(without_info.provides("app", "identifier"));
  EXPECT_FALSE(without_info.provides("app", "engine_version"));
  EXPECT_TRUE(without_info.provides("app", "name"));
}

TEST_F(BuiltinCommandsTest, EachStateQueryReadsItsOwnField) {
  // Each query is paired with the WindowState member it should read, through a pointer to member.
  const std::pair<std::string_view, bool platform::WindowState::*> queries[] = {
      {"is_fullscreen", &platform::WindowState::fullscreen},
      {"is_minimized", &platform::WindowState::minimized},
      {"is_maximized", &platform::WindowState::maximized},
      {"is_focused", &platform::WindowState::focused},
      {"is_decorated", &platform::WindowState::decorated},
      {"is_resizable", &platform::WindowState::resizable},
      {"is_maximizable", &platform::WindowState::maximizable},
      {"is_minimizable", &platform::WindowState::minimizable},
      {"is_closable", &platform::WindowState::closable},
      {"is_visible", &platform::WindowState::visible},
      {"is_enabled", &platform::WindowState::enabled},
      {"is_always_on_top", &platform::WindowState::always_on_top},
  };
  for (const auto& [command, field] : queries) {
    SCOPED_TRACE(std::string(command));
    // The state is reset before each case so that exactly one flag is true. Every other query
    // answering false then shows it does not read that flag.
    main_window->window_state = {};
    main_window->window_state.*field = true;
    EXPECT_EQ(value_of("window", command), true);
    for (const auto& [other_command, other_field] : queries) {
      if (other_field != field) {
        EXPECT_EQ(value_of("window", other_command), false) << other_command;
      }
    }
  }
}

TEST_F(BuiltinCommandsTest, WindowQueriesTakeTheSendersWindowUnlessALabelNamesAnother) {
  // With no label the sender's window "main" is used. Title, positions, sizes, theme and cursor
  // values not set in the fixture come from the fake window itself.
  EXPECT_EQ(value_of("window", "title"), "a window");
  EXPECT_EQ(value_of("window", "title", {{"label", "other"}}), "the other one");
  EXPECT_EQ(value_of("window", "list_all"), (Json{"main", "other"}));
  EXPECT_EQ(value_of("window", "scale_factor"), 1.5);
  EXPECT_EQ(value_of("window", "inner_position"), (Json{{"x", 10}, {"y", 40}}));
  EXPECT_EQ(value_of("window", "outer_position"), (Json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(value_of("window", "inner_size"), (Json{{"width", 1280}, {"height", 800}}));
  EXPECT_EQ(value_of("window", "outer_size"), (Json{{"width", 1300}, {"height", 840}}));
  EXPECT_EQ(value_of("window", "theme"), "dark");
  EXPECT_EQ(value_of("window", "cursor_position"), (Json{{"x", 300}, {"y", 200}}));

  // An unknown label fails the request with a text that carries the label as sent.
  const auto missing = run("window", "title", {{"label", "nowhere"}});
  EXPECT_FALSE(missing.fulfilled);
  EXPECT_EQ(missing.value, "window not found: nowhere");
  // A label of the wrong JSON type fails with a text naming the argument and the full command
  // name.
  const auto not_text = run("window", "title", {{"label", 3}});
  EXPECT_FALSE(not_text.fulfilled);
  EXPECT_EQ(
      not_text.value,
      "invalid args `label` for command `native:window|title`: invalid type: number, expected a string");
}

// Each call checks the current state and calls maximize or unmaximize, answering null. Two calls
// therefore give one of each and end unmaximized.
TEST_F(BuiltinCommandsTest, ToggleMaximizeFlipsTheState) {
  EXPECT_EQ(value_of("window", "toggle_maximize"), nullptr);
  EXPECT_TRUE(main_window->window_state.maximized);
  EXPECT_EQ(value_of("window", "toggle_maximize"), nullptr);
  EXPECT_FALSE(main_window->window_state.maximized);
  EXPECT_EQ(main_window->maximize_calls, 1);
  EXPECT_EQ(main_window->unmaximize_calls, 1);
}

TEST_F(BuiltinCommandsTest, MonitorQueries) {
  EXPECT_EQ(value_of("window", "list_monitors").size(), 2u);
  EXPECT_EQ(value_of("window", "primary_monitor")["name"], "left");
  // x 1920 is the first column of the right monitor, so the left monitor's range ends before it.
  const Json right = value_of("window", "monitor_at_point", {{"x", 1920}, {"y", 10}});
  EXPECT_EQ(right["name"], "right");
  EXPECT_EQ(right["scale_factor"], 2.0);
  EXPECT_EQ(right["work_area"]["size"], (Json{{"width", 2560}, {"height", 1400}}));
  // A fractional x of 1919.5 is still inside the left monitor.
  EXPECT_EQ(value_of("window", "monitor_at_point", {{"x", 1919.5}, {"y", 10}})["name"], "left");
  // A point on no monitor answers null rather than failing.
  EXPECT_EQ(value_of("window", "monitor_at_point", {{"x", -1}, {"y", 10}}), nullptr);
  // A missing y or a string x fails the request instead of defaulting.
  EXPECT_FALSE(run("window", "monitor_at_point", {{"x", 1}}).fulfilled);
  EXPECT_FALSE(run("window", "monitor_at_point", {{"x", "1"}, {"y", 1}}).fulfilled);

  // The window sits mostly on the right monitor.
  main_window->outer_pos = {1500, 100};
  // The outer frame 1500..2800 by 1300 px overlaps the left monitor for 420 px and the right one
  // for 880 px, so the larger overlap picks "right".
  EXPECT_EQ(value_of("window", "current_monitor")["name"], "right");
  main_window->outer_pos = {-5000, -5000};
  // A frame that overlaps no monitor answers null.
  EXPECT_EQ(value_of("window", "current_monitor"), nullptr);
}

TEST_F(BuiltinCommandsTest, ViewQueries) {
  // Views are listed content before toolbar, not in the order they were added.
  EXPECT_EQ(value_of("view", "list_all"), (Json{{{"label", "content"}, {"window_label", "main"}},
                                                {{"label", "toolbar"}, {"window_label", "main"}}}));
  // With no label the sender "toolbar" is used.
  EXPECT_EQ(value_of("view", "position"), (Json{{"x", 0}, {"y", 57}}));
  EXPECT_EQ(value_of("view", "position", {{"label", "content"}}), (Json{{"x", 0}, {"y", 90}}));
  EXPECT_EQ(value_of("view", "size"), (Json{{"width", 1280}, {"height", 743}}));
  EXPECT_FALSE(run("view", "size", {{"label", "nowhere"}}).fulfilled);
}

TEST_F(BuiltinCommandsTest, PathHelpers) {
  struct Case {
    std::string_view command;
    Json arguments;
    Json expected;
  };
  // Worked cases: "/../a" stays "/a" because the root absorbs "..", while "a/../../b" keeps one
  // "..". In join, the empty part is skipped and "/b/" does not restart from the root, so "../c"
  // cancels "b" and gives "a/c". An empty input or an empty join gives ".". extname looks only at
  // the last segment and treats a leading dot as part of the name.
  const Case cases[] = {
      {"normalize", {{"path", "/a//b/./c/../d"}}, "/a/b/d"},
      {"normalize", {{"path", "a/../../b"}}, "../b"},
      {"normalize", {{"path", "/../a"}}, "/a"},
      {"normalize", {{"path", "a/b/"}}, "a/b/"},
      {"normalize", {{"path", ""}}, "."},
      {"normalize", {{"path", "a/.."}}, "."},
      {"join", {{"paths", {"a", "", "/b/", "../c"}}}, "a/c"},
      {"join", {{"paths", Json::array()}}, "."},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"dirname", {{"path", "/a"}}, "/"},
      {"dirname", {{"path", "a"}}, "."},
      {"dirname", {{"path", "/"}}, "/"},
      {"basename", {{"path", "/a/b.txt/"}}, "b.txt"},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"basename", {{"path", "/a/.txt"}, {"ext", ".txt"}}, ".txt"},
      {"basename", {{"path", "/"}}, ""},
      {"extname", {{"path", "index.html"}}, ".html"},
      {"extname", {{"path", "a.b.c"}}, ".c"},
      {"extname", {{"path", ".bashrc"}}, ""},
      {"extname", {{"path", "a."}}, "."},
      {"extname", {{"path", ".."}}, ""},
      {"extname", {{"path", "dir.d/file"}}, ""},
      {"is_absolute", {{"path", "/x"}}, true},
      {"is_absolute", {{"path", "x"}}, false},
      {"is_absolute", {{"path", ""}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments.dump());
    EXPECT_EQ(value_of("path", c.command, c.arguments), c.expected);
  }
  // A missing path, a non-string path and an array in place of the argument object are each
  // refused.
  for (const auto& bad : {Json::object(), Json{{"path", 1}}, Json::array()}) {
    EXPECT_FALSE(run("path", "normalize", bad).fulfilled) << bad;
  }
  // One non-string element makes the whole join fail, and a boolean ext is refused rather than
  // ignored.
  EXPECT_FALSE(run("path", "join", {{"paths", {"a", 1}}}).fulfilled);
  EXPECT_FALSE(run("path", "basename", {{"path", "a"}, {"ext", false}}).fulfilled);
}

// Arguments given as raw bytes instead of JSON are still dispatched, but the command answers with
// a failure instead of reading them.
TEST_F(BuiltinCommandsTest, RawBytesAreRefusedWhereAnArgumentIsNeeded) {
  Answers answers;
  CommandRequest request{builtin_command_name("path", "normalize"),
                         platform::RawBytes{{1, 2}},
                         app->get_view("toolbar"),
                         app,
                         answers.responder(),
                         {}};
  ASSERT_TRUE(builtins.dispatch("path", "normalize", request));
  ASSERT_EQ(answers.received.size(), 1u);
  EXPECT_FALSE(answers.received[0].fulfilled);
}

// Every name the table provides must be allowed by the grant. The listed commands must stay
// unprovided.
TEST(BuiltinCommandsCoverage, EveryProvidedCommandIsInTheCatalogueAndTheGrant) {
  const BuiltinCommands builtins{{"id", "1"}};
  const auto authority = config::build_access_authority();
  ASSERT_TRUE(authority.ok());
  for (const auto& name : builtins.provided_names()) {
    EXPECT_TRUE(authority.value()->allowed().contains(name)) << name;
  }
  for (const auto& [group, command] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"view", "toggle_devtools"},
           {"window", "mobile_activity_name"},
           {"window", "mobile_scene_identifier"},
           {"tray", "create"},
           {"window", "minimize"}}) {
    EXPECT_FALSE(builtins.provides(group, command)) << command;
  }
}

TEST(BuiltinCommandsCoverage, TheReadmeTableListsExactlyTheProvidedCommands) {
  std::ifstream file(BUILTINS_TABLE);
  ASSERT_TRUE(file) << BUILTINS_TABLE;
  std::stringstream text;
  text << file.rdbuf();
  const std::string content = text.str();
  // Captures each backquoted full command name of the form native:group|command in the table text.
  const std::regex listed("`(native:[a-z_]+\\|[a-z_]+)`");
  std::set<std::string> in_table;
  for (auto it = std::sregex_iterator(content.begin(), content.end(), listed); it != std::sregex_iterator();
       ++it) {
    in_table.insert((*it)[1]);
  }
  const auto provided = BuiltinCommands{{"id", "1"}}.provided_names();
  // Comparing as sets catches names missing from the table and table names no longer provided, but
  // ignores duplicates.
  EXPECT_EQ(in_table, std::set<std::string>(provided.begin(), provided.end()));
}

}  // namespace
}  // namespace access_test
