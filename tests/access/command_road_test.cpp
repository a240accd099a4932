// The command road with this program's grant: which page reaches which
// command, the refusal texts, and requests that must not get an answer.

#include "platform/access/command_road.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/access/access_grant.h"
#include "fake_shell.h"
#include "platform/access/authority.h"
#include "platform/access/builtin_commands.h"
#include "platform/access/catalogue.h"

namespace access_test {
namespace {

using platform::access::builtin_command_name;

// Both the road's settings and send's default use this key, so only requests that pass another key
// are treated as carrying a wrong one.
constexpr std::string_view k_key = "rq8#W{0x.Hc3-N:^z@?E";
constexpr std::string_view k_local_host = "pages.localhost";
// The exact origin that counts as local. Any other origin, including other ports of the same host,
// is not local.
constexpr std::string_view k_local_origin = "http://pages.localhost";
constexpr std::string_view k_remote_origin = "https://app.example.com";

std::string acl_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }
std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

class CommandRoadTest : public ::testing::Test {
 protected:
  // "Main" and "main2" differ from "main" only by case or a suffix, and "splash" is a separate
  // window, so refusals from their views show the window match is exact.
  CommandRoadTest() {
    auto built = config::build_access_authority();
    EXPECT_TRUE(built.ok());
    authority = built.value();
    main_window = app->add_window("main");
    app->add_window("splash");
    app->add_window("Main");
    app->add_window("main2");
    app->add_view("titlebar", "main");
    app->add_view("pellux", "main");
    app->add_view("splash", "splash");
    app->add_view("upper", "Main");
    app->add_view("longer", "main2");
    // The handler accepts only two own command names, records the name and the request's locality,
    // and answers null. Any other name returns false.
    handler = [this](CommandRequest& request) {
      if (request.name != "minimize_window" && request.name != "close_window") return false;
      handled.push_back(request.name);
      handled_local.push_back(request.access.local);
      request.responder->resolve(nullptr);
      return true;
    };
  }

  // Sends one request from the view and returns what the page received.
  std::vector<Answers::Answer> send(std::string_view name, std::string_view view_label,
                                    std::string_view origin, std::string_view key = k_key) {
    Answers answers;
    platform::access::IncomingRequest request{std::string(name),         Json::object(),
                                              std::string(key),          std::string(origin),
                                              app->get_view(view_label), app,
                                              answers.responder()};
    // Every call builds fresh settings pointing at the fixture's authority, handler and built-ins,
    // so a test can replace handler before sending.
    const platform::access::RoadSettings settings{k_key, k_local_host, authority.get(), &handler, &builtins};
    platform::access::run_command_road(std::move(request), settings);
    return answers.received;
  }

  // A rejection must be exactly one unfulfilled answer whose value is the given text.
  void expect_rejected(const std::vector<Answers::Answer>& answers, const std::string& text) {
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].fulfilled);
    EXPECT_EQ(answers[0].value, Json(text));
  }

  std::shared_ptr<FakeApp> app = FakeApp::create();
  std::shared_ptr<FakeWindow> main_window;
  std::shared_ptr<const platform::access::Authority> authority;
  platform::access::BuiltinCommands builtins{{"com.example.app", "2.50.1"}};
  CommandHandler handler;
  std::vector<std::string> handled;
  std::vector<bool> handled_local;
};

TEST_F(CommandRoadTest, GrantedWindowQueryFromTheMainWindowAnswers) {
  main_window->window_state.maximized = true;
  const auto answers = send(builtin_command_name("window", "is_maximized"), "titlebar", k_local_origin);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].fulfilled);
  EXPECT_EQ(answers[0].value, Json(true));
}

TEST_F(CommandRoadTest, GrantedToggleMaximizeActsOnTheSendersWindow) {
  const auto answers = send(builtin_command_name("window", "toggle_maximize"), "titlebar", k_local_origin);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].fulfilled);
  EXPECT_EQ(main_window->maximize_calls, 1);
}

// Ungranted but well-formed names, unknown groups or commands, a bare prefix, a missing bar and an
// extra bar all get the ACL text with the full name, and nothing is run.
TEST_F(CommandRoadTest, UngrantedBuiltinNamesGetTheAclTextFromTheMainWindow) {
  for (const std::string& name :
       {builtin_command_name("window", "minimize"), builtin_command_name("window", "close"),
        builtin_command_name("window", "start_dragging"), builtin_command_name("window", "no_such_query"),
        builtin_command_name("nothing", "here"), std::string("native:"), std::string("native:window"),
        std::string("native:window|is_maximized|x")}) {
    SCOPED_TRACE(name);
    expect_rejected(send(name, "titlebar", k_local_origin), acl_text(name));
  }
  EXPECT_EQ(main_window->minimize_calls, 0);
}

TEST_F(CommandRoadTest, OwnCommandsFromLocalPagesReachTheHandler) {
  for (const std::string_view view : {"titlebar", "splash"}) {
    SCOPED_TRACE(std::string(view));
    const auto answers = send("minimize_window", view, k_local_origin);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].fulfilled);
    EXPECT_EQ(answers[0].value, Json(nullptr));
  }
  EXPECT_EQ(handled, (std::vector<std::string>{"minimize_window", "minimize_window"}));
  // Both requests came from the local origin, so the handler sees them marked local.
  EXPECT_EQ(handled_local, (std::vector<bool>{true, true}));
}

TEST_F(CommandRoadTest, UnknownOwnNamesFromLocalPagesGetNotFoundWithTheNameAsSent) {
  // Own names are matched exactly: a case change or a trailing space is unknown. "|" without the
  // prefix is treated as an own name too.
  for (const std::string_view name : {"no_such_command", "Minimize_window", "minimize_window ", "", "|"}) {
    SCOPED_TRACE(std::string(name));
    expect_rejected(send(name, "titlebar", k_local_origin), not_found_text(name));
  }
  EXPECT_TRUE(handled.empty());
}

// These pass the grant but are not in the built-in table. The not-found text names only the part
// after the bar, unlike the ACL text.
TEST_F(CommandRoadTest, GrantedButNotProvidedGetsNotFoundWithTheCommandAfterTheBar) {
  const std::pair<std::string_view, std::string_view> not_provided[] = {
      {"view", "toggle_devtools"}, {"window", "mobile_activity_name"}, {"window", "mobile_scene_identifier"},
      {"tray", "create"},          {"tray", "set_menu_on_left_click"}, {"event", "listen"},
      {"app", "package_kind"},     {"path", "resolve_folder"},
  };
  for (const auto& [group, command] : not_provided) {
    SCOPED_TRACE(std::string(command));
    expect_rejected(send(builtin_command_name(group, command), "titlebar", k_local_origin),
                    not_found_text(command));
  }
}

// Every granted built-in is refused from each non-main view, whatever the command.
TEST_F(CommandRoadTest, EveryGrantedBuiltinIsRefusedOutsideTheMainWindow) {
  for (const std::string_view view : {"splash", "upper", "longer"}) {
    for (const auto& granted : config::granted_commands()) {
      const std::string name = builtin_command_name(granted.group, granted.command);
      SCOPED_TRACE(std::string(view) + " " + name);
      expect_rejected(send(name, view, k_local_origin), acl_text(name));
    }
  }
}

// A remote origin is refused even for own commands and unknown names, with the ACL text rather
// than not found.
TEST_F(CommandRoadTest, RemotePagesAreRefusedEverything) {
  for (const std::string& name :
       {std::string("close_window"), std::string("minimize_window"), std::string("no_such_command"),
        builtin_command_name("window", "is_maximized"), builtin_command_name("app", "name"),
        builtin_command_name("window", "minimize")}) {
    SCOPED_TRACE(name);
    expect_rejected(send(name, "pellux", k_remote_origin), acl_text(name));
  }
  EXPECT_TRUE(handled.empty());
}

// Only the local page origin itself is local: another port of the local host
// name can be served by any local process.
TEST_F(CommandRoadTest, LocalityIsExactlyTheLocalPageOrigin) {
  // close_window is used as the probe because the handler accepts it, so a local origin gives a
  // fulfilled answer and a non-local one the ACL text.
  struct Case {
    std::string_view origin;
    bool local;
  };
  const Case cases[] = {
      {"http://pages.localhost", true},
      {"http://pages.localhost:80", true},  // the default port is the same origin
      {"http://PAGES.localhost/", true},    // hosts are compared as the parser serialises them
      {"http://pages.localhost.", false},
      {"http://pages.localhost:8080", false},
      {"http://pages.localhost:81", false},
      {"http://pages.localhost:443", false},
      {"http://pages.localhost:0", false},
      {"https://pages.localhost", false},
      {"https://pages.localhost:80", false},
      {"ws://pages.localhost", false},
      {"file:///pages.localhost", false},
      {"http://x.pages.localhost", false},
      {"http://pages.localhost.example.com", false},
      {"http://example.com/pages.localhost", false},
      {"http://user@pages.localhost:8080", false},
      {"http://other.localhost", false},
      {"http://127.0.0.1", false},
      {"https://app.example.com", false},
      {"blob:http://pages.localhost/0b5c", false},  // attested origins are never blob: addresses
      // Origins that do not parse.
      {"", false},
      {"null", false},
      {"pages.localhost", false},
      {"http://", false},
      {"http://pages.localhost:99999", false},
      {std::string_view("http://pages\0.localhost", 23), false},
      {"http://[::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin));
    const auto answers = send("close_window", "titlebar", c.origin);
    ASSERT_EQ(answers.size(), 1u);
    if (c.local) {
      EXPECT_TRUE(answers[0].fulfilled);
    } else {
      expect_rejected(answers, acl_text("close_window"));
    }
  }
}

// Each wrong key, changed by one character, lengthened, truncated, huge, holding a NUL or starting
// with invalid UTF-8, must get no answer at all. It must also log exactly one line that names
// neither the real key nor the wrong one.
TEST_F(CommandRoadTest, WrongKeysGetNoAnswerAndOneLineWithoutEitherKey) {
  const std::string key(k_key);
  std::string changed = key;
  changed[7] = static_cast<char>(changed[7] + 1);
  const std::string wrong_keys[] = {"",
                                    changed,
                                    key + "x",
                                    key.substr(0, 19),
                                    std::string(1 << 20, 'k'),
                                    key.substr(0, 10) + '\0' + key.substr(11),
                                    "\xff\xfe" + key.substr(2)};
  for (const auto& wrong : wrong_keys) {
    SCOPED_TRACE(wrong.size());
    for (const std::string_view origin : {k_local_origin, k_remote_origin}) {
      ::testing::internal::CaptureStderr();
      const auto answers = send("close_window", "titlebar", origin, wrong);
      const std::string logged = ::testing::internal::GetCapturedStderr();
      EXPECT_TRUE(answers.empty());
      EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
      EXPECT_NE(logged.find("wrong key"), std::string::npos) << logged;
      EXPECT_EQ(logged.find(key), std::string::npos);
      // The empty key is skipped because searching for an empty string always matches.
      if (!wrong.empty()) {
        EXPECT_EQ(logged.find(wrong), std::string::npos);
      }
    }
  }
  EXPECT_TRUE(handled.empty());
}

// The key is checked before built-ins as well, so toggle_maximize never reaches the window.
TEST_F(CommandRoadTest, WrongKeyRunsNoBuiltinEither) {
  ::testing::internal::CaptureStderr();
  const auto answers =
      send(builtin_command_name("window", "toggle_maximize"), "titlebar", k_local_origin, "x");
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(main_window->maximize_calls, 0);
}

TEST_F(CommandRoadTest, NamesOfAnyBytesAndLengthAreAnsweredNotCrashedOn) {
  const std::string with_nul("minimize_window\0", 16);
  expect_rejected(send(with_nul, "titlebar", k_local_origin), not_found_text(with_nul));

  // A trailing NUL makes the name ungranted but it keeps the prefix, so the ACL text is given
  // rather than not found.
  const std::string prefixed_with_nul = builtin_command_name("window", "is_maximized") + '\0';
  expect_rejected(send(prefixed_with_nul, "titlebar", k_local_origin), acl_text(prefixed_with_nul));

  // JSON strings are UTF-8: bytes that start no valid sequence arrive as U+FFFD.
  expect_rejected(send("bad\xff\xfe", "titlebar", k_local_origin),
                  "Command bad\xEF\xBF\xBD\xEF\xBF\xBD not found");
  // The prefix survives the replaced byte, so the name is still judged as a built-in.
  expect_rejected(send("native:\xc3", "titlebar", k_local_origin),
                  "Command native:\xEF\xBF\xBD not allowed by ACL");

  // Megabyte names are answered in full in the refusal text without failing.
  const std::string huge(1 << 20, 'a');
  expect_rejected(send(huge, "titlebar", k_local_origin), not_found_text(huge));
  const std::string huge_builtin = builtin_command_name("window", huge);
  expect_rejected(send(huge_builtin, "titlebar", k_local_origin), acl_text(huge_builtin));
  EXPECT_TRUE(handled.empty());
}

// With no sending view no window pattern matches, so built-ins are refused, yet own commands still
// reach the handler.
TEST_F(CommandRoadTest, RequestWithoutAViewMatchesNoWindowPattern) {
  const std::string name = builtin_command_name("window", "is_maximized");
  expect_rejected(send(name, "no_such_view", k_local_origin), acl_text(name));
  const auto answers = send("close_window", "no_such_view", k_local_origin);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].fulfilled);
}

// A query that fails on the platform answers with the platform's error text instead of a value.
TEST_F(CommandRoadTest, FailingGrantedQueryAnswersWithThePlatformsText) {
  main_window->fail_state = true;
  expect_rejected(send(builtin_command_name("window", "is_focused"), "titlebar", k_local_origin),
                  "the window is gone");
}

// When the handler declines, the answer is not found even for a name it would normally accept.
TEST_F(CommandRoadTest, HandlerThatDeclinesARecognisableNameLeadsToNotFound) {
  handler = [](CommandRequest&) { return false; };
  expect_rejected(send("close_window", "titlebar", k_local_origin), not_found_text("close_window"));
}

}  // namespace
}  // namespace access_test
