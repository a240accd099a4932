// build_and_run ends the process itself; each case runs in a child process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/assets/asset_table.h"
#include "platform/core/builder.h"

namespace platform {
namespace {

// Gives build_and_run the smallest context these cases need: an identifier, a local page host and
// an empty embedded asset table.
Context test_context() {
  Context context;
  context.config.identifier = "org.example.run-test";
  context.config.local_page_host = "pages.localhost";
  context.assets = assets::make_embedded_asset_source(assets::EmbeddedAssets{});
  return context;
}

// Points XDG_DATA_HOME at a per-process temporary directory so that anything written under the
// data home stays out of the user's real one.
void use_private_data_home() {
  const auto home = std::filesystem::temp_directory_path() / ("run-test-" + std::to_string(::getpid()));
  setenv("XDG_DATA_HOME", home.c_str(), 1);
}

// build_and_run ends the process on its own, so reaching the fprintf means it returned an Error;
// printing it and exiting with 3 lets the death tests tell that case apart from the 0 and 101
// exits.
[[noreturn]] void run_with_setup(SetupStep setup) {
  use_private_data_home();
  const Error error = build_and_run(Builder::create().setup(std::move(setup)), test_context());
  std::fprintf(stderr, "build_and_run returned: %s\n", error.message.c_str());
  std::exit(3);
}

class BuildAndRun : public ::testing::Test {
 protected:
  // The threadsafe style re-runs the test binary for each death test instead of forking the
  // current process as it is.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A setup hook that fails makes build_and_run print the wrapped message and exit with 101 rather
// than return.
TEST_F(BuildAndRun, FailedSetupStopsWithStatus101) {
  EXPECT_EXIT(run_with_setup([](AppHandle) -> Status { return make_error("no splash for you"); }),
              ::testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: no splash for you\n$");
}

// Closing both windows from setup leaves none open, which ends the main loop and the process with
// status 0.
TEST_F(BuildAndRun, LoopEndsWithStatus0WhenTheLastWindowCloses) {
  EXPECT_EXIT(run_with_setup([](AppHandle app) -> Status {
                auto first = app->create_window("first", WindowAttributes{});
                auto second = app->create_window("second", WindowAttributes{});
                if (!first.ok() || !second.ok()) return make_error("creating the windows failed");
                if (auto closed = first.value()->request_close(); !closed) return closed;
                return second.value()->request_close();
              }),
              ::testing::ExitedWithCode(0), "");
}

// A loop depth of 1 shows the hook runs inside the running main loop, and matching exactly one
// stderr line shows it ran once.
TEST_F(BuildAndRun, SetupRunsOnceWithTheLoopRunning) {
  EXPECT_EXIT(run_with_setup([](AppHandle app) -> Status {
                std::fprintf(stderr, "setup ran, loop depth %u\n", gtk_main_level());
                auto window = app->create_window("only", WindowAttributes{});
                if (!window.ok()) return window.error();
                return window.value()->request_close();
              }),
              ::testing::ExitedWithCode(0), "^setup ran, loop depth 1\n$");
}

// With neither display variable set, GTK cannot start, so build_and_run returns an Error and the
// helper exits with 3.
TEST_F(BuildAndRun, WithoutADisplayItReturnsAnError) {
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        run_with_setup([](AppHandle) -> Status { return {}; });
      },
      ::testing::ExitedWithCode(3), "build_and_run returned: .*X11 display.*Xwayland");
}

TEST_F(BuildAndRun, AWaylandDisplayAloneIsNotEnough) {
  // Only the X11 backend is allowed: a Wayland socket without Xwayland is no display.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        setenv("WAYLAND_DISPLAY", "wayland-absent-for-this-test", 1);
        run_with_setup([](AppHandle) -> Status { return {}; });
      },
      ::testing::ExitedWithCode(3), "^build_and_run returned: cannot initialise GTK: no X11 display.*\n$");
}

}  // namespace
}  // namespace platform
