#pragma once
// Decoding of command messages and encoding of their replies, on the UI
// process side; kept apart from the view so it can be checked without one.

#include <cstddef>
#include <string>

#include <glib.h>

#include "platform/core/command.h"
#include "platform/core/result.h"
#include "platform/gtk/webext/argument_limit.h"

namespace platform::gtk {

struct DecodedCommand {
  std::string name;
  CommandArguments arguments;
  std::string key;
  std::string origin;
};

// The parameters of a command message, or why they cannot be a command.
Result<DecodedCommand> decode_command_message(GVariant* parameters);

// The reply's parameters (floating): the fulfilled flag and the value as
// JSON text; text that is not valid UTF-8 is replaced, never thrown on.
GVariant* encode_reply(bool fulfilled, const Json& value);

}  // namespace platform::gtk
