/*
 * Tests reveal_main and the page-load handler against a fake app with a splash webview window and
 * a hidden main window. reveal_main shows main, focuses it and then requests the splash's close,
 * with each step independent of the others. Failing steps and missing windows only skip their own
 * calls. The page-load handler runs the reveal on each finished load and ignores started loads.
 */
#include <gtest/gtest.h>

#include "platform/testing/fake_platform.h"
#include "src/lib/shell.h"

namespace {

using platform::testing::FakeApp;

struct Shell {
  std::shared_ptr<FakeApp> app = FakeApp::create();
  // The splash is created with a view of its own; main is created hidden so the reveal is what
  // makes it visible.
  Shell(bool with_main = true, bool with_splash = true) {
    if (with_splash) (void)app->create_webview_window("splash", platform::PackagedPage{"s.html"}, {});
    platform::WindowAttributes hidden;
    hidden.visible = false;
    if (with_main) (void)app->create_window("main", hidden);
    app->world().calls.clear();
  }
  std::vector<std::string>& calls() { return app->world().calls; }
};

TEST(RevealMain, ShowsThenFocusesThenClosesTheSplash) {
  Shell shell;
  shell::reveal_main(*shell.app);
  // The fake records calls in order, so this also fixes the order: show, then focus, then the
  // splash close.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"main.show", "main.set_focus", "splash.request_close"}));
  EXPECT_TRUE(shell.app->fake_window("main")->visible());
  EXPECT_NE(shell.app->get_window("splash"), nullptr) << "the close request is only queued";
  shell.app->run_pending();
  EXPECT_EQ(shell.app->get_window("splash"), nullptr);
  EXPECT_EQ(shell.app->window_labels(), (std::vector<std::string>{"main"}));
}

TEST(RevealMain, IgnoresEachFailingStep) {
  Shell shell;
  shell.app->world().fail("main.show");
  shell.app->world().fail("main.set_focus");
  shell::reveal_main(*shell.app);
  // Both failures are ignored, and the splash is still asked to close.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"main.show", "main.set_focus", "splash.request_close"}));
}

TEST(RevealMain, StillClosesTheSplashWithoutAMainWindow) {
  Shell shell(/*with_main=*/false);
  shell::reveal_main(*shell.app);
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"splash.request_close"}));
}

TEST(RevealMain, OnlyShowsAndFocusesOnceTheSplashIsGone) {
  Shell shell(/*with_main=*/true, /*with_splash=*/false);
  shell::reveal_main(*shell.app);
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"main.show", "main.set_focus"}));
}

TEST(RevealMain, ClosesOnlyAWindowCreatedWithItsOwnView) {
  auto app = FakeApp::create();
  (void)app->create_window("splash", {});  // a window without a view of its own
  app->world().calls.clear();
  shell::reveal_main(*app);
  EXPECT_TRUE(app->world().calls.empty());
}

TEST(PageLoadHandler, RevealsOnEveryFinishedLoadAndNeverOnStarted) {
  Shell shell;
  (void)shell.app->add_child_view(*shell.app->get_window("main"),
                                  {"pellux", platform::PackagedPage{"p.html"}, {}, {}, {}});
  auto view = shell.app->fake_view("pellux");
  auto handler = shell::make_page_load_handler(shell.app);
  auto payload = [](platform::PageLoadStage stage) {
    return platform::PageLoadPayload{std::get<platform::url::Url>(platform::url::parse("https://x.test/app")),
                                     stage};
  };
  shell.calls().clear();

  handler(view, payload(platform::PageLoadStage::started));
  EXPECT_TRUE(shell.calls().empty());

  handler(view, payload(platform::PageLoadStage::finished));
  // run_pending lets queued work, including the splash close, finish before the calls are checked.
  shell.app->run_pending();
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"main.show", "main.set_focus", "splash.request_close"}));

  shell.calls().clear();
  handler(view, payload(platform::PageLoadStage::finished));
  // The second finished load still shows and focuses main, but the splash is already gone, so no
  // close is requested.
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"main.show", "main.set_focus"}));
}

}  // namespace
