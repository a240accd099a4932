/*
 * Reads one named string argument out of a command request, turning every way the lookup can fail
 * into the same invalid-arguments text, which names the key, the command and the reason.
 */
#include "platform/core/command.h"

namespace platform {

namespace {

std::string invalid_arguments(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

}  // namespace

// The checks run in a fixed order (raw bytes, a non-object value, a missing member, a non-string
// member), and the first that applies gives the reason.
Result<std::string> CommandRequest::string_argument(std::string_view key) const {
  if (std::holds_alternative<RawBytes>(arguments)) {
    return make_error(invalid_arguments(key, name, "the arguments are raw bytes, not a JSON object"));
  }
  const Json& json = std::get<Json>(arguments);
  if (!json.is_object()) {
    return make_error(invalid_arguments(key, name, "the arguments are not a JSON object"));
  }
  const auto member = json.find(std::string(key));
  if (member == json.end()) {
    // For key "path" and command "open" this yields "invalid args `path` for command `open`:
    // command open missing required key path".
    return make_error(invalid_arguments(key, name,
                                        "command " + name + " missing required key " + std::string(key)));
  }
  if (!member->is_string()) {
    return make_error(invalid_arguments(key, name,
                                        std::string("invalid type: ") + member->type_name() +
                                            ", expected a string"));
  }
  return member->get<std::string>();
}

}  // namespace platform
