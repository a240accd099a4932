/*
 * Tests how an install mode sets the engine folder variable. install_mode_environment returns a
 * name and a value only for a fixed runtime, joining the executable folder with the runtime path.
 * apply_install_mode sets the variable in that case and otherwise leaves the environment as it is.
 */
#include "platform/gtk/install_mode.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::gtk {
namespace {

using Kind = WebEngineInstallMode::Kind;

TEST(InstallMode, OnlyAFixedRuntimeNamesTheEngineFolder) {
  const struct {
    Kind kind;
    bool sets;
  } cases[] = {
      {Kind::skip, false},
      {Kind::download_bootstrapper, false},
      {Kind::embed_bootstrapper, false},
      {Kind::offline_installer, false},
      {Kind::fixed_runtime, true},
  };
  // fixed_runtime_path is set in every row, so only the kind decides whether a variable comes
  // back.
  for (const auto& c : cases) {
    WebEngineInstallMode mode;
    mode.kind = c.kind;
    mode.fixed_runtime_path = "runtime/engine";
    const auto variable = install_mode_environment(mode, "/opt/app/bin");
    // The kind is printed as a number when a row fails.
    EXPECT_EQ(variable.has_value(), c.sets) << static_cast<int>(c.kind);
    if (variable) {
      EXPECT_EQ(variable->first, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
      EXPECT_EQ(variable->second, "/opt/app/bin/runtime/engine");
    }
  }
}

TEST(InstallMode, OtherModesLeaveAnExistingValueAlone) {
  // The final 1 lets setenv overwrite; applying the default mode must leave this preset in place.
  setenv(engine_folder_variable, "/preset", 1);
  apply_install_mode(WebEngineInstallMode{}, "/opt/app/bin");
  EXPECT_STREQ(std::getenv(engine_folder_variable), "/preset");

  WebEngineInstallMode fixed;
  fixed.kind = Kind::fixed_runtime;
  fixed.fixed_runtime_path = "engine";
  apply_install_mode(fixed, "/opt/app/bin");
  // A fixed runtime replaces the preset with the joined path.
  EXPECT_STREQ(std::getenv(engine_folder_variable), "/opt/app/bin/engine");
  unsetenv(engine_folder_variable);

  apply_install_mode(WebEngineInstallMode{}, "/opt/app/bin");
  // Once unset, the default mode must not create the variable.
  EXPECT_EQ(std::getenv(engine_folder_variable), nullptr);
}

TEST(InstallMode, ExecutableFolderHoldsThisTest) {
  const std::string folder = executable_folder();
  // executable_folder must give an absolute path, starting with a slash.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
}

}  // namespace
}  // namespace platform::gtk
