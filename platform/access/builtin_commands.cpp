/*
 * Holds the built-in command groups app, window, view and path, each a map from command name to a
 * function that turns a CommandRequest into a Result holding JSON. Shared helpers read typed
 * members from the JSON arguments and find the target window or view. They also convert positions,
 * sizes and monitors to JSON. dispatch looks up the group and command, runs the function, and
 * settles the request's responder with the value or with the error message. provides and
 * provided_names answer from the same maps that dispatch uses.
 */
#include "platform/access/builtin_commands.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/access/catalogue.h"
#include "platform/access/posix_path.h"
#include "platform/core/app.h"
#include "platform/core/context.h"
#include "platform/core/view.h"
#include "platform/core/window.h"

namespace platform::access {

namespace {

using Command = BuiltinCommands::Command;

// --- arguments --------------------------------------------------------------

std::string invalid_arguments(std::string_view key, std::string_view command, std::string_view reason) {
  // For example, key x, command monitor_at_point and reason "missing required key x" give "invalid
  // args `x` for command `monitor_at_point`: missing required key x".
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

// Returns nullptr when the arguments are not JSON, are not a JSON object, or lack the key. All
// three cases look like a missing member to the callers.
const Json* argument_member(const CommandRequest& request, std::string_view key) {
  const auto* json = std::get_if<Json>(&request.arguments);
  if (json == nullptr || !json->is_object()) return nullptr;
  const auto member = json->find(std::string(key));
  return member == json->end() ? nullptr : &*member;
}

// A member that may be left out; when given it must be a string.
Result<std::optional<std::string>> optional_string_argument(const CommandRequest& request,
                                                            std::string_view key) {
  // An absent member yields a successful result holding an empty optional. A member that is
  // present is checked by string_argument, and its error is passed on.
  if (argument_member(request, key) == nullptr) return std::optional<std::string>{};
  auto text = request.string_argument(key);
  if (!text) return text.error();
  return std::optional<std::string>(std::move(text).value());
}

Result<double> number_argument(const CommandRequest& request, std::string_view key) {
  const Json* member = argument_member(request, key);
  if (member == nullptr) {
    return make_error(invalid_arguments(key, request.name, "missing required key " + std::string(key)));
  }
  // Integer and floating JSON numbers are both accepted and read as double; any other type reports
  // its type name.
  if (!member->is_number()) {
    return make_error(invalid_arguments(
        key, request.name, std::string("invalid type: ") + member->type_name() + ", expected a number"));
  }
  return member->get<double>();
}

Result<std::vector<std::string>> string_list_argument(const CommandRequest& request, std::string_view key) {
  const Json* member = argument_member(request, key);
  if (member == nullptr) {
    return make_error(invalid_arguments(key, request.name, "missing required key " + std::string(key)));
  }
  // Every element must be a string, so ["a", 1] is refused with type name array; an empty array
  // passes and gives an empty list.
  if (!member->is_array() ||
      !std::all_of(member->begin(), member->end(), [](const Json& item) { return item.is_string(); })) {
    return make_error(invalid_arguments(
        key, request.name,
        std::string("invalid type: ") + member->type_name() + ", expected a list of strings"));
  }
  return member->get<std::vector<std::string>>();
}

// --- JSON forms ---------------------------------------------------------------

Json to_json(PhysicalPosition position) { return Json{{"x", position.x}, {"y", position.y}}; }
Json to_json(PhysicalSize size) { return Json{{"width", size.width}, {"height", size.height}}; }
// The work area is nested as its own position and size pair beside the monitor's full bounds.
Json to_json(const Monitor& monitor) {
  return Json{
      {"name", monitor.name},
      {"position", to_json(monitor.position)},
      {"size", to_json(monitor.size)},
      {"work_area",
       {{"position", to_json(monitor.work_area_position)}, {"size", to_json(monitor.work_area_size)}}},
      {"scale_factor", monitor.scale_factor}};
}

// An error passes through unchanged; otherwise the value goes through the to_json overload for its
// type.
template <class T>
Result<Json> as_json(Result<T> result) {
  if (!result) return result.error();
  return Json(to_json(result.value()));
}

// --- targets ------------------------------------------------------------------

Result<AppHandle> app_of(const CommandRequest& request) {
  // Each command that needs the application checks for it here, so a request without one fails
  // with this message.
  if (!request.app) return make_error("the application is not available");
  return request.app;
}

// The window named by the `label` argument, else the one holding the
// requesting view.
Result<WindowHandle> target_window(const CommandRequest& request) {
  // The application is checked before the label is read, so a request without an application fails
  // with that error even when its label argument is malformed.
  auto app = app_of(request);
  if (!app) return app.error();
  auto label = optional_string_argument(request, "label");
  if (!label) return label.error();
  // Without a label argument, the requesting view is required and its window label is used; a
  // given label takes priority over it.
  if (!label.value() && !request.view) return make_error("the requesting view is not available");
  const std::string wanted = label.value() ? *label.value() : request.view->window_label();
  WindowHandle window = app.value()->get_window(wanted);
  if (!window) return make_error("window not found: " + wanted);
  return window;
}

// Unlike target_window, the default case returns the requesting view without needing the
// application; the application is only needed to look up a label.
Result<ViewHandle> target_view(const CommandRequest& request) {
  auto label = optional_string_argument(request, "label");
  if (!label) return label.error();
  if (!label.value()) {
    if (!request.view) return make_error("the requesting view is not available");
    return request.view;
  }
  auto app = app_of(request);
  if (!app) return app.error();
  ViewHandle view = app.value()->get_view(*label.value());
  if (!view) return make_error("view not found: " + *label.value());
  return view;
}

template <class Query>
Command window_query(Query query) {
  // A failure to find the target is returned before the query runs, so queries always receive a
  // window that exists.
  return [query](const CommandRequest& request) -> Result<Json> {
    auto window = target_window(request);
    if (!window) return window.error();
    return query(*window.value());
  };
}

template <class Query>
Command view_query(Query query) {
  return [query](const CommandRequest& request) -> Result<Json> {
    auto view = target_view(request);
    if (!view) return view.error();
    return query(*view.value());
  };
}

// The field is a pointer to member. For example, &WindowState::focused reads focused from a fresh
// state snapshot on every call.
Command state_query(bool WindowState::*field) {
  return window_query([field](Window& window) -> Result<Json> {
    auto state = window.state();
    if (!state) return state.error();
    return Json(state.value().*field);
  });
}

// --- monitors -----------------------------------------------------------------

bool contains(const Monitor& monitor, double x, double y) {
  const double left = monitor.position.x;
  const double top = monitor.position.y;
  // The bounds are half-open. A monitor at x 0 with width 1920 covers x up to but not including
  // 1920, so a point at 1920 falls to the neighbouring monitor.
  return x >= left && y >= top && x < left + monitor.size.width && y < top + monitor.size.height;
}

std::int64_t overlap(std::int64_t a_start, std::int64_t a_length, std::int64_t b_start,
                     std::int64_t b_length) {
  // For a window at 1800 with width 400 and a monitor at 0 with width 1920: min(2200, 1920) -
  // max(1800, 0) = 120. Ranges that do not meet give a negative result, which is clamped to 0.
  return std::max<std::int64_t>(
      0, std::min(a_start + a_length, b_start + b_length) - std::max(a_start, b_start));
}

// The monitor holding the largest part of the window; none when the window is
// on no monitor.
Result<Json> current_monitor(Window& window, App& app) {
  auto position = window.outer_position();
  if (!position) return position.error();
  auto size = window.outer_size();
  if (!size) return size.error();
  auto monitors = app.monitors();
  if (!monitors) return monitors.error();
  const Monitor* best = nullptr;
  // best_area starts at 0 and the comparison is strict, so a monitor with no overlap is never
  // chosen and a tie keeps the earlier monitor in the list.
  std::int64_t best_area = 0;
  for (const auto& monitor : monitors.value()) {
    const std::int64_t area =
        overlap(position.value().x, size.value().width, monitor.position.x, monitor.size.width) *
        overlap(position.value().y, size.value().height, monitor.position.y, monitor.size.height);
    if (area > best_area) {
      best = &monitor;
      best_area = area;
    }
  }
  // A window touching no monitor gives JSON null instead of an error.
  return best == nullptr ? Json(nullptr) : to_json(*best);
}

// --- groups ---------------------------------------------------------------------

using Group = std::map<std::string, Command, std::less<>>;

Group app_group(const BuiltinInfo& info) {
  Group group;
  group["name"] = [](const CommandRequest& request) -> Result<Json> {
    auto app = app_of(request);
    if (!app) return app.error();
    return Json(app.value()->package_info().name);
  };
  group["version"] = [](const CommandRequest& request) -> Result<Json> {
    auto app = app_of(request);
    if (!app) return app.error();
    return Json(app.value()->package_info().version.to_string());
  };
  // The answer is constant and does not need the application.
  group["supports_multiple_windows"] = [](const CommandRequest&) -> Result<Json> { return Json(true); };
  // identifier and engine_version are registered only when the info supplies them; otherwise
  // provides reports them as absent and dispatch returns false.
  if (info.identifier) {
    // The text is copied into the capture, so the command does not depend on the lifetime of info.
    group["identifier"] = [text = *info.identifier](const CommandRequest&) -> Result<Json> {
      return Json(text);
    };
  }
  if (info.engine_version) {
    group["engine_version"] = [text = *info.engine_version](const CommandRequest&) -> Result<Json> {
      return Json(text);
    };
  }
  return group;
}

Group window_group() {
  Group group;
  group["list_all"] = [](const CommandRequest& request) -> Result<Json> {
    auto app = app_of(request);
    if (!app) return app.error();
    return Json(app.value()->window_labels());
  };
  group["scale_factor"] = window_query([](Window& window) -> Result<Json> {
    auto scale = window.scale_factor();
    if (!scale) return scale.error();
    return Json(scale.value());
  });
  group["inner_position"] = window_query([](Window& window) { return as_json(window.inner_position()); });
  group["outer_position"] = window_query([](Window& window) { return as_json(window.outer_position()); });
  group["inner_size"] = window_query([](Window& window) { return as_json(window.inner_size()); });
  group["outer_size"] = window_query([](Window& window) { return as_json(window.outer_size()); });
  group["is_fullscreen"] = state_query(&WindowState::fullscreen);
  group["is_minimized"] = state_query(&WindowState::minimized);
  group["is_maximized"] = state_query(&WindowState::maximized);
  group["is_focused"] = state_query(&WindowState::focused);
  group["is_decorated"] = state_query(&WindowState::decorated);
  group["is_resizable"] = state_query(&WindowState::resizable);
  group["is_maximizable"] = state_query(&WindowState::maximizable);
  group["is_minimizable"] = state_query(&WindowState::minimizable);
  group["is_closable"] = state_query(&WindowState::closable);
  group["is_visible"] = state_query(&WindowState::visible);
  group["is_enabled"] = state_query(&WindowState::enabled);
  group["is_always_on_top"] = state_query(&WindowState::always_on_top);
  group["title"] = window_query([](Window& window) -> Result<Json> {
    auto title = window.title();
    if (!title) return title.error();
    return Json(title.value());
  });
  group["theme"] = window_query([](Window& window) -> Result<Json> {
    auto theme = window.theme();
    if (!theme) return theme.error();
    return Json(theme.value());
  });
  group["current_monitor"] = [](const CommandRequest& request) -> Result<Json> {
    auto window = target_window(request);
    if (!window) return window.error();
    // Dereferencing request.app is valid here because target_window has already failed if the
    // application was not available.
    return current_monitor(*window.value(), *request.app);
  };
  group["primary_monitor"] = [](const CommandRequest& request) -> Result<Json> {
    auto app = app_of(request);
    if (!app) return app.error();
    return as_json(app.value()->primary_monitor());
  };
  group["list_monitors"] = [](const CommandRequest& request) -> Result<Json> {
    auto app = app_of(request);
    if (!app) return app.error();
    auto monitors = app.value()->monitors();
    if (!monitors) return monitors.error();
    Json list = Json::array();
    for (const auto& monitor : monitors.value()) list.push_back(to_json(monitor));
    return list;
  };
  // x and y are validated before the monitors are fetched. The first monitor in list order that
  // contains the point wins, and JSON null is returned when none does.
  group["monitor_at_point"] = [](const CommandRequest& request) -> Result<Json> {
    auto app = app_of(request);
    if (!app) return app.error();
    auto x = number_argument(request, "x");
    if (!x) return x.error();
    auto y = number_argument(request, "y");
    if (!y) return y.error();
    auto monitors = app.value()->monitors();
    if (!monitors) return monitors.error();
    for (const auto& monitor : monitors.value()) {
      if (contains(monitor, x.value(), y.value())) return to_json(monitor);
    }
    return Json(nullptr);
  };
  group["cursor_position"] = [](const CommandRequest& request) -> Result<Json> {
    auto app = app_of(request);
    if (!app) return app.error();
    return as_json(app.value()->cursor_position());
  };
  // The current state is read first and the opposite call is made; on success the result is JSON
  // null.
  group["toggle_maximize"] = window_query([](Window& window) -> Result<Json> {
    auto maximized = window.is_maximized();
    if (!maximized) return maximized.error();
    const Status done = maximized.value() ? window.unmaximize() : window.maximize();
    if (!done) return done.error();
    return Json(nullptr);
  });
  return group;
}

Group view_group() {
  Group group;
  // A label whose view can no longer be found at lookup time is skipped, so the list only holds
  // views that still exist.
  group["list_all"] = [](const CommandRequest& request) -> Result<Json> {
    auto app = app_of(request);
    if (!app) return app.error();
    Json list = Json::array();
    for (const auto& label : app.value()->view_labels()) {
      const ViewHandle view = app.value()->get_view(label);
      if (view) list.push_back(Json{{"label", view->label()}, {"window_label", view->window_label()}});
    }
    return list;
  };
  group["position"] = view_query([](View& view) { return as_json(view.position()); });
  group["size"] = view_query([](View& view) { return as_json(view.size()); });
  return group;
}

template <class Operation>
Command path_of_argument(Operation operation) {
  // Each wrapped operation needs a string path argument; its result, a string or a bool, is
  // wrapped directly in JSON.
  return [operation](const CommandRequest& request) -> Result<Json> {
    auto path = request.string_argument("path");
    if (!path) return path.error();
    return Json(operation(path.value()));
  };
}

Group path_group() {
  Group group;
  group["normalize"] = path_of_argument([](std::string_view path) { return posix_path::normalize(path); });
  group["dirname"] = path_of_argument([](std::string_view path) { return posix_path::dirname(path); });
  group["extname"] = path_of_argument([](std::string_view path) { return posix_path::extname(path); });
  group["is_absolute"] =
      path_of_argument([](std::string_view path) { return posix_path::is_absolute(path); });
  group["basename"] = [](const CommandRequest& request) -> Result<Json> {
    auto path = request.string_argument("path");
    if (!path) return path.error();
    auto suffix = optional_string_argument(request, "ext");
    if (!suffix) return suffix.error();
    // The ext argument may be left out; an empty suffix is passed in that case.
    return Json(posix_path::basename(path.value(), suffix.value().value_or("")));
  };
  group["join"] = [](const CommandRequest& request) -> Result<Json> {
    // join receives the whole validated list in its given order.
    auto paths = string_list_argument(request, "paths");
    if (!paths) return paths.error();
    return Json(posix_path::join(paths.value()));
  };
  return group;
}

}  // namespace

BuiltinCommands::BuiltinCommands(BuiltinInfo info) {
  // The group names are distinct, so each emplace inserts exactly one map.
  groups_.emplace("app", app_group(info));
  groups_.emplace("window", window_group());
  groups_.emplace("view", view_group());
  groups_.emplace("path", path_group());
}

bool BuiltinCommands::provides(std::string_view group, std::string_view command) const {
  const auto found = groups_.find(group);
  return found != groups_.end() && found->second.find(command) != found->second.end();
}

// Returns false without touching the responder when the group or command is unknown, so the caller
// can try another handler. Otherwise the responder is settled exactly once.
bool BuiltinCommands::dispatch(std::string_view group, std::string_view command,
                               CommandRequest& request) const {
  const auto found_group = groups_.find(group);
  if (found_group == groups_.end()) return false;
  const auto found = found_group->second.find(command);
  if (found == found_group->second.end()) return false;
  auto answer = found->second(request);
  if (answer) {
    request.responder->resolve(answer.value());
  } else {
    // Only the message text of the error is sent, as a JSON string.
    request.responder->reject(Json(answer.error().message));
  }
  return true;
}

std::vector<std::string> BuiltinCommands::provided_names() const {
  std::vector<std::string> names;
  for (const auto& [group, commands] : groups_) {
    for (const auto& [command, run] : commands) names.push_back(builtin_command_name(group, command));
  }
  // The list is sorted on the combined names, so its order does not depend on how the group and
  // command are joined.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform::access
