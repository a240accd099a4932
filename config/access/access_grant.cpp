/*
 * Turns the fixed list of granted built-in commands into the grant tables of an access authority.
 * Each group and command pair becomes a key of the allowed table holding one entry: local pages
 * only, window pattern "main", no view patterns and no scope. The denied and scope tables stay
 * empty. granted_commands hands out the same list as a span, and build_access_authority pairs the
 * filled tables with the built-in catalogue.
 */
#include "config/access/access_grant.h"

namespace config {

namespace {

using platform::access::GlobPattern;
using platform::access::GrantEntry;
using platform::access::GrantTables;

// The window whose local pages may use the granted commands.
constexpr std::string_view k_granted_window = "main";

// Order inside a group does not matter to the tables, since each pair becomes its own key; a pair
// listed twice would put two equal entries under one key.
constexpr GrantedCommand k_granted_commands[] = {
    // Paths.
    {"path", "resolve_folder"},
    {"path", "resolve"},
    {"path", "normalize"},
    {"path", "join"},
    {"path", "dirname"},
    {"path", "extname"},
    {"path", "basename"},
    {"path", "is_absolute"},
    // Events.
    {"event", "listen"},
    {"event", "unlisten"},
    {"event", "emit"},
    {"event", "emit_to"},
    // Window queries and the platform's own maximise toggle.
    {"window", "list_all"},
    {"window", "scale_factor"},
    {"window", "inner_position"},
    {"window", "outer_position"},
    {"window", "inner_size"},
    {"window", "outer_size"},
    {"window", "is_fullscreen"},
    {"window", "is_minimized"},
    {"window", "is_maximized"},
    {"window", "is_focused"},
    {"window", "is_decorated"},
    {"window", "is_resizable"},
    {"window", "is_maximizable"},
    {"window", "is_minimizable"},
    {"window", "is_closable"},
    {"window", "is_visible"},
    {"window", "is_enabled"},
    {"window", "is_always_on_top"},
    {"window", "title"},
    {"window", "current_monitor"},
    {"window", "primary_monitor"},
    {"window", "monitor_at_point"},
    {"window", "list_monitors"},
    {"window", "cursor_position"},
    {"window", "theme"},
    {"window", "mobile_activity_name"},
    {"window", "mobile_scene_identifier"},
    {"window", "toggle_maximize"},
    // View queries and the developer-tools toggle.
    {"view", "list_all"},
    {"view", "position"},
    {"view", "size"},
    {"view", "toggle_devtools"},
    // Application information and listener registration.
    {"app", "version"},
    {"app", "name"},
    {"app", "identifier"},
    {"app", "package_kind"},
    {"app", "engine_version"},
    {"app", "supports_multiple_windows"},
    {"app", "register_listener"},
    {"app", "remove_listener"},
    // Images.
    {"image", "create"},
    {"image", "from_bytes"},
    {"image", "from_path"},
    {"image", "rgba"},
    {"image", "size"},
    // Resources.
    {"resources", "close"},
    // Menus.
    {"menu", "create"},
    {"menu", "append"},
    {"menu", "prepend"},
    {"menu", "insert"},
    {"menu", "remove"},
    {"menu", "remove_at"},
    {"menu", "list_items"},
    {"menu", "find_item"},
    {"menu", "popup"},
    {"menu", "create_default"},
    {"menu", "install_as_app_menu"},
    {"menu", "install_as_window_menu"},
    {"menu", "install_as_macos_windows_menu"},
    {"menu", "install_as_macos_help_menu"},
    {"menu", "text"},
    {"menu", "set_text"},
    {"menu", "is_enabled"},
    {"menu", "set_enabled"},
    {"menu", "is_checked"},
    {"menu", "set_checked"},
    {"menu", "set_accelerator"},
    {"menu", "set_icon"},
    // Tray.
    {"tray", "create"},
    {"tray", "find"},
    {"tray", "remove"},
    {"tray", "set_icon"},
    {"tray", "set_template_icon"},
    {"tray", "mark_icon_as_template"},
    {"tray", "set_menu"},
    {"tray", "set_tooltip"},
    {"tray", "set_title"},
    {"tray", "set_visible"},
    {"tray", "set_temp_folder"},
    {"tray", "set_menu_on_left_click"},
};

// Local pages only, the one window, no view pattern, no scope.
platform::Result<GrantEntry> main_window_entry() {
  // The pattern is compiled anew on every call, so each allowed key owns its own entry; if
  // compiling fails, the message is prefixed and returned as an error.
  auto pattern = GlobPattern::compile(k_granted_window);
  if (!pattern) return platform::make_error("window pattern does not compile: " + pattern.error().message);
  // The view pattern list stays empty, so entry_matches can only accept a request through the
  // window pattern, and the local context refuses every remote origin.
  return GrantEntry{platform::access::LocalContext{}, {std::move(pattern).value()}, {}, std::nullopt};
}

}  // namespace

// The array converts to a span over the same constant data, with nothing copied.
std::span<const GrantedCommand> granted_commands() { return k_granted_commands; }

platform::Result<std::shared_ptr<const platform::access::Authority>> build_access_authority() {
  GrantTables tables;
  for (const auto& granted : k_granted_commands) {
    // A failure on the first pair returns at once, before any table holding a partial set is
    // handed out.
    auto entry = main_window_entry();
    if (!entry) return entry.error();
    // operator[] creates the entry list the first time a full name is seen, and later pairs with
    // the same name append to it.
    tables.allowed[platform::access::builtin_command_name(granted.group, granted.command)].push_back(
        std::move(entry).value());
  }
  // Commands of the application itself from local pages then need no entry in these tables.
  tables.check_own_commands = false;
  // The authority is created as mutable and converted to a pointer to const, so callers only get
  // read access to the finished tables.
  return std::shared_ptr<const platform::access::Authority>(std::make_shared<platform::access::Authority>(
      platform::access::builtin_catalogue(), std::move(tables)));
}

}  // namespace config
