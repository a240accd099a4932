#pragma once
// The program's access grant in resolved form: the default sets of the
// platform's built-in command groups, for local pages of the window "main".

#include <memory>
#include <span>
#include <string_view>

#include "platform/access/authority.h"
#include "platform/core/result.h"

namespace config {

struct GrantedCommand {
  std::string_view group;
  std::string_view command;
};

// The commands of the umbrella default set, resolved when the program was
// written; a test checks them against the catalogue.
std::span<const GrantedCommand> granted_commands();

// The catalogue and the grant tables. Fails only when a window pattern does
// not compile.
platform::Result<std::shared_ptr<const platform::access::Authority>> build_access_authority();

}  // namespace config
