/*
 * Maps command names from the page to actions on the main window or the pellux view, and answers
 * each through its responder: resolved with null on success, rejected with the error's message
 * otherwise. Windows and views are looked up by label on every call, so a missing one becomes a
 * rejection. The six table commands are answered at once, while open_external is answered later
 * from the opener's callback.
 */
#include <array>
#include <string_view>

#include "src/lib/labels.h"
#include "src/lib/shell.h"

namespace shell {

namespace {

using platform::Status;

constexpr std::string_view main_unavailable = "Main window unavailable";
constexpr std::string_view pellux_unavailable = "Pellux view unavailable";

// Takes a plain function pointer, so only free functions and captureless lambdas fit here.
Status on_main_window(platform::App& app, Status (*operation)(platform::Window&)) {
  auto main = app.get_window(labels::main_window);
  if (!main) return platform::make_error(std::string(main_unavailable));
  return operation(*main);
}

// Reads the current state first; if that read fails, its error is returned and the window is left
// as it was.
Status toggle_maximize(platform::Window& main) {
  auto maximized = main.is_maximized();
  if (!maximized) return maximized.error();
  return maximized.value() ? main.unmaximize() : main.maximize();
}

Status run_in_pellux(platform::App& app, std::string_view script) {
  auto pellux = app.get_view(labels::pellux);
  if (!pellux) return platform::make_error(std::string(pellux_unavailable));
  return pellux->eval(script);
}

struct Command {
  std::string_view name;
  Status (*run)(platform::CommandRequest&);
};

// Scanned in order by handle_command, and the first matching name wins.
const std::array<Command, 6> window_and_view_commands{{
    {"minimize_window",
     [](platform::CommandRequest& r) {
       return on_main_window(*r.app, [](platform::Window& w) { return w.minimize(); });
     }},
    {"toggle_maximize", [](platform::CommandRequest& r) { return on_main_window(*r.app, toggle_maximize); }},
    {"close_window",
     [](platform::CommandRequest& r) {
       return on_main_window(*r.app, [](platform::Window& w) { return w.request_close(); });
     }},
    {"start_dragging",
     [](platform::CommandRequest& r) {
       return on_main_window(*r.app, [](platform::Window& w) { return w.start_dragging(); });
     }},
    {"go_back", [](platform::CommandRequest& r) { return run_in_pellux(*r.app, "history.back()"); }},
    {"go_forward", [](platform::CommandRequest& r) { return run_in_pellux(*r.app, "history.forward()"); }},
}};

// Every successful status resolves with null, so no command returns a payload.
void answer(platform::Responder& responder, const Status& status) {
  if (status) {
    responder.resolve(nullptr);
  } else {
    responder.reject(status.error().message);
  }
}

// Answered once the opener has handed the launch over or failed; the event
// loop, and every window with it, runs on meanwhile.
void open_external(platform::CommandRequest& request) {
  auto url = request.string_argument("url");
  // If the url argument cannot be read, the request is rejected at once and no launch is
  // attempted.
  if (!url) return answer(*request.responder, url.error());
  // Handed on unchanged; its scheme and form are the opener's business.
  request.app->open_with_default_opener(
      url.value(), [responder = request.responder](const Status& launched) { answer(*responder, launched); });
}

}  // namespace

// open_external is checked first because its answer arrives later through the callback. A false
// return means the request was left unanswered for the caller.
bool handle_command(platform::CommandRequest& request) {
  if (request.name == "open_external") {
    open_external(request);
    return true;
  }
  for (const Command& command : window_and_view_commands) {
    if (request.name != command.name) continue;  // byte for byte: no trimming, no case folding
    answer(*request.responder, command.run(request));
    return true;
  }
  return false;
}

}  // namespace shell
