#pragma once
// The UI-process end of the page bridge. The web process extension injects
// the bridge into every frame and posts each command as an engine message
// carrying the name, the arguments, the key and the sending frame's
// security origin; this end decodes it and answers through the message's
// reply, exactly once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/command.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace platform::gtk {

struct ChannelRequest {
  std::string name;
  CommandArguments arguments;
  std::string key;
  std::string origin;  // attested by the web process, never a value from the page
  std::shared_ptr<Responder> responder;
};

using ChannelRequestHandler = std::function<void(ChannelRequest)>;

// "<folder of the running executable>/web-extensions", where
// platform_use_web_extensions() puts the extension module.
std::string web_extensions_directory();

// Loads the web process extension into every web process of the context and
// hands it the key and the scripts that run at the start of every document,
// after the bridge.
void configure_web_extensions(WebKitWebContext* context, std::string_view command_key,
                              const std::optional<std::vector<std::string_view>>& global_page_scripts);

// Delivers every well-formed command message of the view to the handler, on
// the main thread. Malformed messages are refused or dropped with one line
// on the error stream.
void attach_command_channel(WebKitWebView* view, ChannelRequestHandler handler);

}  // namespace platform::gtk
