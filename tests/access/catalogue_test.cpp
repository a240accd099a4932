/*
 * Checks the shape of the built-in catalogue: an umbrella group with no permissions plus nine
 * command groups. Each command has exactly one permit and one forbid permission, and each group
 * has a default set that names only permits. k_counts holds the expected commands and default-set
 * sizes per group. commands_of recovers a group's commands from the allowed lists alone, so forbid
 * permissions add nothing to it. Later tests resolve default sets through commands_of_default_set,
 * including the umbrella's, which expands the nine group sets in order.
 */
#include "platform/access/catalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace platform::access;

struct GroupCounts {
  std::string_view group;
  std::size_t commands;
  std::size_t in_default_set;
};

// The command counts sum to 163 and the default-set counts sum to 92, the totals checked below.
const GroupCounts k_counts[] = {
    {"app", 15, 8},      {"event", 4, 4},  {"image", 5, 5}, {"menu", 22, 22},   {"path", 8, 8},
    {"resources", 1, 1}, {"tray", 12, 12}, {"view", 18, 4}, {"window", 78, 28},
};

// The commands of a group, from its permit permissions.
std::set<std::string> commands_of(const GroupRecord& group) {
  // A set both removes duplicates and sorts, so the count is of distinct commands.
  std::set<std::string> commands;
  for (const auto& [identifier, permission] : group.permissions) {
    for (const auto& command : permission.allowed_commands) commands.insert(command);
  }
  return commands;
}

TEST(Catalogue, HasTheUmbrellaAndNineGroupsWithTheirCounts) {
  const Catalogue catalogue = builtin_catalogue();
  ASSERT_EQ(catalogue.size(), 10u);
  ASSERT_TRUE(catalogue.contains(umbrella_group));
  EXPECT_TRUE(catalogue.at(std::string(umbrella_group)).permissions.empty());
  std::size_t commands = 0;
  std::size_t permissions = 0;
  for (const auto& counts : k_counts) {
    SCOPED_TRACE(std::string(counts.group));
    ASSERT_TRUE(catalogue.contains(counts.group));
    const GroupRecord& group = catalogue.find(counts.group)->second;
    EXPECT_EQ(commands_of(group).size(), counts.commands);
    // Exactly two permissions per command, which the next test pins to one permit and one forbid.
    EXPECT_EQ(group.permissions.size(), 2 * counts.commands);
    ASSERT_TRUE(group.default_set.has_value());
    EXPECT_EQ(group.default_set->permissions.size(), counts.in_default_set);
    commands += counts.commands;
    permissions += group.permissions.size();
  }
  EXPECT_EQ(commands, 163u);
  EXPECT_EQ(permissions, 326u);
}

TEST(Catalogue, EveryCommandHasOnePermitAndOneForbidPermission) {
  for (const auto& [name, group] : builtin_catalogue()) {
    for (const auto& command : commands_of(group)) {
      SCOPED_TRACE(name + "|" + command);
      // Permission identifiers use hyphens: "set_menu_on_left_click" is looked up as the permit
      // prefix followed by "set-menu-on-left-click".
      std::string hyphenated = command;
      std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
      const auto permit = group.permissions.find(std::string(permit_prefix) + hyphenated);
      const auto forbid = group.permissions.find(std::string(forbid_prefix) + hyphenated);
      ASSERT_NE(permit, group.permissions.end());
      ASSERT_NE(forbid, group.permissions.end());
      EXPECT_EQ(permit->second.identifier, permit->first);
      EXPECT_EQ(permit->second.allowed_commands, std::vector<std::string>{command});
      EXPECT_TRUE(permit->second.denied_commands.empty());
      EXPECT_EQ(forbid->second.denied_commands, std::vector<std::string>{command});
      EXPECT_TRUE(forbid->second.allowed_commands.empty());
      for (const auto* permission : {&permit->second, &forbid->second}) {
        // Generated permissions carry only identifiers and command lists, with no description,
        // scopes, platforms or version.
        EXPECT_FALSE(permission->description || permission->allowed_scope || permission->denied_scope ||
                     permission->platforms || permission->version);
      }
      // Lower case words joined by underscores.
      EXPECT_EQ(command.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos);
    }
  }
}

TEST(Catalogue, DefaultSetsAreNamedDefaultWithoutDescriptionAndNameOnlyPermits) {
  for (const auto& [name, group] : builtin_catalogue()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(group.default_set.has_value());
    EXPECT_EQ(group.default_set->identifier, "default");
    EXPECT_EQ(group.default_set->description, "");
    EXPECT_TRUE(group.permission_sets.empty());
    EXPECT_FALSE(group.global_scope_schema.has_value());
    // The umbrella's default set names other groups' default sets rather than permits, so the
    // permit checks skip it.
    if (name == umbrella_group) continue;
    for (const auto& identifier : group.default_set->permissions) {
      EXPECT_TRUE(identifier.starts_with(permit_prefix)) << identifier;
      EXPECT_TRUE(group.permissions.contains(identifier)) << identifier;
    }
  }
}

TEST(Catalogue, UmbrellaDefaultSetNamesTheNineDefaultSetsInOrder) {
  const Catalogue catalogue = builtin_catalogue();
  EXPECT_EQ(catalogue.at(std::string(umbrella_group)).default_set->permissions,
            (std::vector<std::string>{"path:default", "event:default", "window:default", "view:default",
                                      "app:default", "image:default", "resources:default", "menu:default",
                                      "tray:default"}));
  const auto resolved = commands_of_default_set(catalogue, umbrella_group);
  // 92 is the sum of the nine default-set sizes in k_counts. Equal sizes of the list and its set
  // show that no command appears twice after expansion.
  EXPECT_EQ(resolved.size(), 92u);
  EXPECT_EQ(std::set<std::string>(resolved.begin(), resolved.end()).size(), 92u);
  // Expansion keeps the umbrella order, so the first name comes from "path" and the last from
  // "tray".
  EXPECT_EQ(resolved.front(), builtin_command_name("path", "resolve_folder"));
  EXPECT_EQ(resolved.back(), builtin_command_name("tray", "set_menu_on_left_click"));
}

TEST(Catalogue, DefaultSetsNameExactlyTheQueriesAndNoWindowChanges) {
  const Catalogue catalogue = builtin_catalogue();
  const auto window = commands_of_default_set(catalogue, "window");
  const std::vector<std::string> expected_window = {"list_all",
                                                    "scale_factor",
                                                    "inner_position",
                                                    "outer_position",
                                                    "inner_size",
                                                    "outer_size",
                                                    "is_fullscreen",
                                                    "is_minimized",
                                                    "is_maximized",
                                                    "is_focused",
                                                    "is_decorated",
                                                    "is_resizable",
                                                    "is_maximizable",
                                                    "is_minimizable",
                                                    "is_closable",
                                                    "is_visible",
                                                    "is_enabled",
                                                    "is_always_on_top",
                                                    "title",
                                                    "current_monitor",
                                                    "primary_monitor",
                                                    "monitor_at_point",
                                                    "list_monitors",
                                                    "cursor_position",
                                                    "theme",
                                                    "mobile_activity_name",
                                                    "mobile_scene_identifier",
                                                    "toggle_maximize"};
  // The window default set is all queries plus toggle_maximize, 28 entries matching k_counts, in
  // exactly this order.
  ASSERT_EQ(window.size(), expected_window.size());
  for (std::size_t i = 0; i < window.size(); ++i)
    EXPECT_EQ(window[i], builtin_command_name("window", expected_window[i]));

  // toggle_devtools is in the view default set even though the built-in table does not provide it.
  EXPECT_EQ(commands_of_default_set(catalogue, "view"),
            (std::vector<std::string>{
                builtin_command_name("view", "list_all"), builtin_command_name("view", "position"),
                builtin_command_name("view", "size"), builtin_command_name("view", "toggle_devtools")}));
  const auto app = commands_of_default_set(catalogue, "app");
  for (const auto* outside : {"show", "hide", "default_window_icon", "set_theme", "set_dock_visibility",
                              "list_data_stores", "remove_data_store"}) {
    EXPECT_EQ(std::count(app.begin(), app.end(), builtin_command_name("app", outside)), 0) << outside;
  }
  const auto everything = commands_of_default_set(catalogue, umbrella_group);
  // None of these state-changing window commands may appear anywhere in the umbrella expansion.
  for (const auto* change : {"minimize", "maximize", "unmaximize", "unminimize", "close", "destroy", "show",
                             "hide", "start_dragging", "set_title", "set_size", "set_position"}) {
    EXPECT_EQ(std::count(everything.begin(), everything.end(), builtin_command_name("window", change)), 0)
        << change;
  }
}

TEST(Catalogue, NamesAreBuiltFromTheSevenCharacterPrefix) {
  // Full names are the prefix followed by "group|command".
  EXPECT_EQ(builtin_prefix.size(), 7u);
  EXPECT_EQ(builtin_command_name("window", "is_maximized"),
            std::string(builtin_prefix) + "window|is_maximized");
  EXPECT_EQ(permit_identifier("set_menu_on_left_click"),
            std::string(permit_prefix) + "set-menu-on-left-click");
  EXPECT_EQ(forbid_identifier("close"), std::string(forbid_prefix) + "close");
  // An unknown group resolves to an empty list rather than failing.
  EXPECT_TRUE(commands_of_default_set(builtin_catalogue(), "no_such_group").empty());
}

}  // namespace
