#pragma once
// The built-in command groups this layer provides, answered only through the
// generic App, Window and View interfaces. BUILTINS.md lists them.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/command.h"
#include "platform/core/result.h"

namespace platform::access {

// What the application queries answer that no generic interface knows.
struct BuiltinInfo {
  std::optional<std::string> identifier;      // the application identifier
  std::optional<std::string> engine_version;  // the web engine's version, e.g. "2.50.1"
};

class BuiltinCommands {
 public:
  explicit BuiltinCommands(BuiltinInfo info = {});

  // Runs the command and answers the request; false, with nothing answered,
  // when this layer does not provide the command.
  bool dispatch(std::string_view group, std::string_view command, CommandRequest& request) const;
  bool provides(std::string_view group, std::string_view command) const;

  // Full names of every provided command, in byte order.
  std::vector<std::string> provided_names() const;

  using Command = std::function<Result<Json>(const CommandRequest&)>;

 private:
  using Group = std::map<std::string, Command, std::less<>>;
  std::map<std::string, Group, std::less<>> groups_;
};

}  // namespace platform::access
