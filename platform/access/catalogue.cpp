/*
 * Builds the catalogue of built-in command groups from the static lists below and answers which
 * commands a group's default set allows. builtin_catalogue turns each entry of k_groups into a
 * GroupRecord holding a permit and a forbid permission per command, plus a default set of the
 * permit identifiers from the first list. It also adds the umbrella group, whose default set only
 * references the other groups' default sets. commands_of_default_set walks such sets with
 * SetResolver, expanding references into other groups and turning permit permissions into full
 * command names.
 */
#include "platform/access/catalogue.h"

#include <algorithm>
#include <initializer_list>
#include <set>

namespace platform::access {

namespace {

// Commands of one group: both lists get permissions, but only the first is listed in the group's
// default set, so a command in the second list needs an explicit permit.
struct GroupCommands {
  std::string_view group;
  std::initializer_list<std::string_view> in_default_set;
  std::initializer_list<std::string_view> outside_default_set;
};

// Every built-in command, group by group; the first list of each group is
// its default set, in that order.
const GroupCommands k_groups[] = {
    {"app",
     {"version", "name", "identifier", "package_kind", "engine_version", "supports_multiple_windows",
      "register_listener", "remove_listener"},
     {"show", "hide", "default_window_icon", "set_theme", "set_dock_visibility", "list_data_stores",
      "remove_data_store"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
    {"image", {"create", "from_bytes", "from_path", "rgba", "size"}, {}},
    {"menu",
     {"create",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "list_items",
      "find_item",
      "popup",
      "create_default",
      "install_as_app_menu",
      "install_as_window_menu",
      "install_as_macos_windows_menu",
      "install_as_macos_help_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "is_checked",
      "set_checked",
      "set_accelerator",
      "set_icon"},
     {}},
    {"path",
     {"resolve_folder", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
     {}},
    {"resources", {"close"}, {}},
    {"tray",
     {"create", "find", "remove", "set_icon", "set_template_icon", "mark_icon_as_template", "set_menu",
      "set_tooltip", "set_title", "set_visible", "set_temp_folder", "set_menu_on_left_click"},
     {}},
    {"view",
     {"list_all", "position", "size", "toggle_devtools"},
     {"create", "close", "show", "hide", "reparent", "print", "set_focus", "set_zoom", "set_background_color",
      "set_auto_resize", "set_position", "set_size", "clear_browsing_data", "create_view_window"}},
    {"window",
     {"list_all",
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
      "toggle_maximize"},
     {"create",
      "center",
      "request_user_attention",
      "set_enabled",
      "set_resizable",
      "set_maximizable",
      "set_minimizable",
      "set_closable",
      "set_title",
      "maximize",
      "unmaximize",
      "minimize",
      "unminimize",
      "show",
      "hide",
      "close",
      "destroy",
      "set_decorations",
      "set_shadow",
      "set_effects",
      "set_always_on_top",
      "set_always_on_bottom",
      "set_content_protected",
      "set_size",
      "set_min_size",
      "set_max_size",
      "set_size_constraints",
      "set_position",
      "set_fullscreen",
      "set_focus",
      "set_focusable",
      "set_icon",
      "set_skip_taskbar",
      "set_cursor_grab",
      "set_cursor_visible",
      "set_cursor_icon",
      "set_cursor_position",
      "set_ignore_cursor_events",
      "start_dragging",
      "start_resize_dragging",
      "set_progress_bar",
      "set_badge_count",
      "set_badge_label",
      "set_overlay_icon",
      "set_visible_on_all_workspaces",
      "set_title_bar_style",
      "set_macos_button_position",
      "set_theme",
      "set_background_color",
      "set_menu_visible"}},
};

// The order in which the umbrella default set names the groups' default sets.
constexpr std::string_view k_umbrella_order[] = {"path",  "event",     "window", "view", "app",
                                                 "image", "resources", "menu",   "tray"};

// Turns a command name into the form used in permission identifiers, e.g. "package_kind" becomes
// "package-kind".
std::string with_hyphens(std::string_view command) {
  std::string text(command);
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// The permit allows only this command and the forbid denies only it; emplace keeps an existing
// entry, so a command named twice keeps its first pair.
void add_command_permissions(GroupRecord& record, std::string_view command) {
  Permission permit;
  permit.identifier = permit_identifier(command);
  permit.allowed_commands = {std::string(command)};
  Permission forbid;
  forbid.identifier = forbid_identifier(command);
  forbid.denied_commands = {std::string(command)};
  record.permissions.emplace(permit.identifier, std::move(permit));
  record.permissions.emplace(forbid.identifier, std::move(forbid));
}

GroupRecord make_group(const GroupCommands& commands) {
  GroupRecord record;
  // The default set lists the permit identifiers, never the forbids, in the order of
  // in_default_set.
  PermissionSet default_set{std::string(default_set_identifier), "", {}};
  for (const auto command : commands.in_default_set) {
    add_command_permissions(record, command);
    default_set.permissions.push_back(permit_identifier(command));
  }
  for (const auto command : commands.outside_default_set) add_command_permissions(record, command);
  record.default_set = std::move(default_set);
  return record;
}

// The umbrella record has no permissions of its own; its default set holds references such as
// "path:default", one per group in k_umbrella_order, so its commands come out in that group order.
GroupRecord make_umbrella_group() {
  GroupRecord record;
  PermissionSet default_set{std::string(default_set_identifier), "", {}};
  for (const auto group : k_umbrella_order) {
    default_set.permissions.push_back(set_reference(group, default_set_identifier));
  }
  record.default_set = std::move(default_set);
  return record;
}

// Collects command names in order without repeats: names keeps the order, seen_names filters
// duplicates, and visited_sets holds "group:set" keys so a set reached twice, or through a cycle
// of references, is expanded only once.
struct SetResolver {
  const Catalogue& catalogue;
  std::vector<std::string> names;
  std::set<std::string, std::less<>> seen_names;
  std::set<std::string, std::less<>> visited_sets;

  // Must be called only for a group present in the catalogue, since record is dereferenced
  // unchecked; resolve_reference checks this before calling.
  void resolve_set(std::string_view group, const PermissionSet& set) {
    if (!visited_sets.insert(set_reference(group, set.identifier)).second) return;
    const auto record = catalogue.find(group);
    for (const auto& identifier : set.permissions) {
      // An entry with a colon names another group's set and is expanded in place; a plain entry is
      // one of this group's permission identifiers.
      const auto colon = identifier.find(':');
      if (colon != std::string::npos) {
        resolve_reference(std::string_view(identifier).substr(0, colon),
                          std::string_view(identifier).substr(colon + 1));
        continue;
      }
      const auto permission = record->second.permissions.find(identifier);
      // Unknown identifiers are skipped, and a forbid permission adds nothing because only
      // allowed_commands are collected.
      if (permission == record->second.permissions.end()) continue;
      for (const auto& command : permission->second.allowed_commands)
        add(builtin_command_name(group, command));
    }
  }

  void resolve_reference(std::string_view group, std::string_view set_name) {
    const auto record = catalogue.find(group);
    // A missing group, or a set name the group lacks, yields nothing rather than an error.
    if (record == catalogue.end()) return;
    // The default set is stored apart from permission_sets, so its name is matched first.
    if (set_name == default_set_identifier) {
      if (record->second.default_set) resolve_set(group, *record->second.default_set);
      return;
    }
    const auto set = record->second.permission_sets.find(set_name);
    if (set != record->second.permission_sets.end()) resolve_set(group, set->second);
  }

  void add(std::string name) {
    if (seen_names.insert(name).second) names.push_back(std::move(name));
  }
};

}  // namespace

// E.g. group "app" and command "version" give "native:app|version".
std::string builtin_command_name(std::string_view group, std::string_view command) {
  std::string name(builtin_prefix);
  name.append(group);
  name.push_back(group_separator);
  name.append(command);
  return name;
}

// E.g. "package_kind" gives "permit-package-kind".
std::string permit_identifier(std::string_view command) {
  return std::string(permit_prefix) + with_hyphens(command);
}

std::string forbid_identifier(std::string_view command) {
  return std::string(forbid_prefix) + with_hyphens(command);
}

std::string set_reference(std::string_view group, std::string_view set) {
  return std::string(group) + ":" + std::string(set);
}

// Nine groups from k_groups plus the umbrella, ten entries; emplace keeps the first record if a
// group name repeated.
Catalogue builtin_catalogue() {
  Catalogue catalogue;
  catalogue.emplace(std::string(umbrella_group), make_umbrella_group());
  for (const auto& group : k_groups) catalogue.emplace(std::string(group.group), make_group(group));
  return catalogue;
}

// Empty when the group is missing or has no default set; for the umbrella group the result begins
// with the path group's default commands, e.g. "native:path|resolve_folder".
std::vector<std::string> commands_of_default_set(const Catalogue& catalogue, std::string_view group) {
  SetResolver resolver{catalogue, {}, {}, {}};
  resolver.resolve_reference(group, default_set_identifier);
  return std::move(resolver.names);
}

}  // namespace platform::access
