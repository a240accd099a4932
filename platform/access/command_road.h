#pragma once
// The road of one command request from a page to its answer: key check,
// locality, access decision, dispatch to a built-in group or to the
// application's command handler. Runs on the main thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/app.h"
#include "platform/core/command.h"

namespace platform::access {

class Authority;
class BuiltinCommands;

struct IncomingRequest {
  std::string name;  // as the page sent it, any bytes
  CommandArguments arguments;
  std::string key;     // the key the page's bridge carried
  std::string origin;  // security origin of the sending frame, as the engine attests it
  ViewHandle view;     // the sending view
  AppHandle app;
  std::shared_ptr<Responder> responder;
};

struct RoadSettings {
  std::string_view command_key;  // this run's key
  std::string_view local_host;   // host of the local page origin "http://<local_host>"
  const Authority* authority = nullptr;
  const CommandHandler* handler = nullptr;
  const BuiltinCommands* builtins = nullptr;
};

// Answers the request exactly once, or not at all when its key is wrong
// (then one line that shows no key goes to the error stream).
void run_command_road(IncomingRequest request, const RoadSettings& settings);

}  // namespace platform::access
