/*
 * Sends each command through shell::handle_command against a fake app and checks both the answer
 * and the operations the fake recorded, in order. Shell builds the main window and, optionally,
 * its pellux view, then clears the recorded setup calls. Its responder counts answers, so a
 * missing or doubled reply shows up. handle_command returns whether it knew the name. Known
 * commands here answer once during the call, except open_external with held launches, which
 * answers only when the launch callback runs.
 */
#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"
#include "src/lib/shell.h"

namespace {

using platform::Json;
using platform::testing::FakeApp;

// count detects a reply that never came or came twice; fulfilled and value hold the last reply.
struct Answer {
  int count = 0;
  bool fulfilled = false;
  Json value;
};

struct Shell {
  std::shared_ptr<FakeApp> app = FakeApp::create();
  // The pellux view is only added under main, so without main there is no pellux either. Clearing
  // calls keeps setup operations out of the expectations.
  explicit Shell(bool with_main = true, bool with_pellux = true) {
    if (with_main) {
      (void)app->create_window("main", {});
      if (with_pellux) {
        (void)app->add_child_view(*app->get_window("main"),
                                  {"pellux", platform::PackagedPage{"p.html"}, {}, {}, {}});
      }
    }
    app->world().calls.clear();
  }

  // Sends a command as the command road would and records the answer.
  bool send(const std::string& name, platform::CommandArguments arguments, Answer& answer) {
    platform::CommandRequest request;
    request.name = name;
    request.arguments = std::move(arguments);
    request.app = app;
    // The responder captures answer by reference, so answer must outlive any reply delivered after
    // send returns.
    request.responder = std::make_shared<platform::Responder>([&answer](bool fulfilled, const Json& value) {
      ++answer.count;
      answer.fulfilled = fulfilled;
      answer.value = value;
    });
    // false means the name was unknown and the request is left for the platform to answer.
    return shell::handle_command(request);
  }
  // This overload requires a known name and exactly one reply before it returns.
  Answer send(const std::string& name, platform::CommandArguments arguments = Json::object()) {
    Answer answer;
    EXPECT_TRUE(send(name, std::move(arguments), answer)) << name;
    EXPECT_EQ(answer.count, 1) << name;
    return answer;
  }
  std::vector<std::string>& calls() { return app->world().calls; }
};

struct CommandCase {
  const char* name;
  std::vector<std::string> calls;
};

TEST(Commands, EachRunsItsOperationAndAnswersNull) {
  const CommandCase cases[] = {
      {"minimize_window", {"main.minimize"}},
      {"toggle_maximize", {"main.is_maximized", "main.maximize"}},
      {"close_window", {"main.request_close"}},
      {"start_dragging", {"main.start_dragging"}},
      {"go_back", {"pellux.eval(history.back())"}},
      {"go_forward", {"pellux.eval(history.forward())"}},
  };
  // A fresh Shell for each case keeps maximised state and recorded calls from leaking between
  // commands.
  for (const auto& c : cases) {
    Shell shell;
    Answer answer = shell.send(c.name);
    EXPECT_TRUE(answer.fulfilled) << c.name;
    EXPECT_TRUE(answer.value.is_null()) << c.name;
    EXPECT_EQ(shell.calls(), c.calls) << c.name;
  }
}

TEST(Commands, ToggleMaximizeTwiceComesBack) {
  Shell shell;
  // The window starts unmaximised, so the first toggle maximises; the second reads true and
  // unmaximises.
  shell.send("toggle_maximize");
  EXPECT_TRUE(shell.app->fake_window("main")->maximized_state());
  shell.send("toggle_maximize");
  EXPECT_FALSE(shell.app->fake_window("main")->maximized_state());
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"main.is_maximized", "main.maximize",
                                                     "main.is_maximized", "main.unmaximize"}));
}

TEST(Commands, CloseWindowAnswersBeforeTheWindowIsGone) {
  Shell shell;
  Answer answer = shell.send("close_window");
  EXPECT_TRUE(answer.fulfilled);
  // close_window only queues the close; the window stays until run_pending runs the queue.
  EXPECT_NE(shell.app->get_window("main"), nullptr);
  shell.app->run_pending();
  EXPECT_EQ(shell.app->get_window("main"), nullptr);
}

TEST(Commands, AnswerTheUnavailableTextsWhenTheTargetIsGone) {
  const std::pair<const char*, const char*> window_less[] = {
      {"minimize_window", "Main window unavailable"}, {"toggle_maximize", "Main window unavailable"},
      {"close_window", "Main window unavailable"},    {"start_dragging", "Main window unavailable"},
      {"go_back", "Pellux view unavailable"},         {"go_forward", "Pellux view unavailable"},
  };
  for (const auto& [name, text] : window_less) {
    // No main window means neither target exists, and the command fails before touching the
    // platform.
    Shell shell(/*with_main=*/false);
    Answer answer = shell.send(name);
    EXPECT_FALSE(answer.fulfilled) << name;
    EXPECT_EQ(answer.value, text) << name;
    EXPECT_TRUE(shell.calls().empty()) << name;
  }
}

TEST(Commands, PassOnThePlatformsFailureText) {
  const std::pair<const char*, const char*> cases[] = {
      {"minimize_window", "main.minimize"},
      {"toggle_maximize", "main.is_maximized"},
      {"close_window", "main.request_close"},
      {"start_dragging", "main.start_dragging"},
      {"go_back", "pellux.eval"},
      {"go_forward", "pellux.eval"},
  };
  for (const auto& [name, operation] : cases) {
    Shell shell;
    // fail makes that recorded operation fail with the given text; the command passes the text on
    // unchanged as an unfulfilled reply.
    shell.app->world().fail(operation, "the system said no");
    Answer answer = shell.send(name);
    EXPECT_FALSE(answer.fulfilled) << name;
    EXPECT_EQ(answer.value, "the system said no") << name;
  }
}

TEST(Commands, ToggleMaximizeStopsWhenTheQueryFails) {
  Shell shell;
  shell.app->world().fail("main.is_maximized", "unknown state");
  Answer answer = shell.send("toggle_maximize");
  EXPECT_EQ(answer.value, "unknown state");
  // Once the query fails, neither maximize nor unmaximize is attempted.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"main.is_maximized"}));
}

TEST(Commands, OpenExternalHandsTheTextOnUnchanged) {
  Shell shell;
  // The space and semicolon pass through untouched, and the extra member is ignored.
  Answer answer = shell.send("open_external", Json{{"url", "https://example.test/a b?c;d"}, {"extra", 1}});
  EXPECT_TRUE(answer.fulfilled);
  EXPECT_EQ(shell.app->opened, (std::vector<std::string>{"https://example.test/a b?c;d"}));
}

TEST(Commands, OpenExternalReportsTheOpenersFailure) {
  Shell shell;
  shell.app->world().fail("app.open_with_default_opener", "no handler for this link");
  Answer answer = shell.send("open_external", Json{{"url", "mailto:x@example.test"}});
  EXPECT_FALSE(answer.fulfilled);
  EXPECT_EQ(answer.value, "no handler for this link");
}

TEST(Commands, OpenExternalIsAnsweredOnlyOnceTheLaunchIsHandedOver) {
  for (const bool launched : {true, false}) {
    Shell shell;
    // Held launches keep the opener's completion callback, so the reply waits until the test calls
    // it.
    shell.app->hold_launches = true;
    Answer answer;
    EXPECT_TRUE(shell.send("open_external", Json{{"url", "https://example.test/"}}, answer));
    EXPECT_EQ(answer.count, 0) << "answered before the opener said anything";
    ASSERT_EQ(shell.app->held_launches.size(), 1u);
    // A default Status is success; one built from an error carries its text into the reply.
    shell.app->held_launches.front()(launched ? platform::Status{}
                                              : platform::Status{platform::make_error("no handler")});
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.fulfilled, launched);
    EXPECT_EQ(answer.value, launched ? Json(nullptr) : Json("no handler"));
  }
}

TEST(Commands, OpenExternalRefusesBadArgumentsAndOpensNothing) {
  const std::pair<const char*, platform::CommandArguments> cases[] = {
      {"missing url", Json::object()},
      {"number", Json{{"url", 5}}},
      {"null", Json{{"url", nullptr}}},
      {"array body", Json::array({"https://example.test"})},
      {"raw bytes", platform::RawBytes{{'h', 't', 't', 'p'}}},
  };
  // Each bad shape fails before the opener is used. The reply text names both the missing member
  // and the command.
  for (const auto& [what, arguments] : cases) {
    Shell shell;
    Answer answer = shell.send("open_external", arguments);
    EXPECT_FALSE(answer.fulfilled) << what;
    const std::string text = answer.value.get<std::string>();
    EXPECT_NE(text.find("url"), std::string::npos) << what << ": " << text;
    EXPECT_NE(text.find("open_external"), std::string::npos) << what << ": " << text;
    EXPECT_TRUE(shell.app->opened.empty()) << what;
  }
}

TEST(Commands, MatchNamesByteForByte) {
  using namespace std::string_literals;
  // Names must match exactly. The s suffix keeps the embedded NUL, so "minimize_window\0x" stays
  // distinct from the real name.
  for (const std::string& name : {"Minimize_window"s, "minimize_window "s, " go_back"s, "GO_FORWARD"s,
                                  "close"s, ""s, "open_external\n"s, "minimize_window\0x"s}) {
    Shell shell;
    Answer answer;
    EXPECT_FALSE(shell.send(name, Json::object(), answer)) << name;
    EXPECT_EQ(answer.count, 0) << "an unknown name is left to the platform to answer";
    EXPECT_TRUE(shell.calls().empty());
  }
}

TEST(Commands, IgnoreExtraMembers) {
  Shell shell;
  // Members the command does not use are ignored rather than refused.
  Answer answer = shell.send("minimize_window", Json{{"url", "x"}, {"label", "splash"}});
  EXPECT_TRUE(answer.fulfilled);
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"main.minimize"}));
}

}  // namespace
