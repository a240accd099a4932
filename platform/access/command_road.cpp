#include "platform/access/command_road.h"

#include <cstdio>
#include <optional>

#include "platform/access/authority.h"
#include "platform/access/builtin_commands.h"
#include "platform/access/catalogue.h"
#include "platform/url/url.h"

namespace platform::access {

namespace {

// Local: exactly the local page origin, http on the local page host at the
// default port. Any other port of that host name may be served by another
// local process, and https is never how the local pages are served. An
// origin that does not parse is not local.
bool is_local_origin(std::string_view origin, std::string_view local_host) {
  const auto parsed = url::parse(origin);
  const auto* address = std::get_if<url::Url>(&parsed);
  if (address == nullptr) return false;
  return address->scheme() == "http" && address->host() == local_host && !address->port();
}

// Byte for byte, in time independent of where the keys first differ.
bool keys_equal(std::string_view sent, std::string_view expected) {
  if (sent.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    difference |= static_cast<unsigned char>(sent[i] ^ expected[i]);
  }
  return difference == 0;
}

struct BuiltinName {
  std::string_view group;
  std::string_view command;
};

// The group and the command of a prefixed name: the first two pieces of the
// rest split at bars.
std::optional<BuiltinName> split_builtin_name(std::string_view name) {
  if (!name.starts_with(builtin_prefix)) return std::nullopt;
  const std::string_view rest = name.substr(builtin_prefix.size());
  const std::size_t bar = rest.find(group_separator);
  if (bar == std::string_view::npos) return BuiltinName{rest, {}};
  const std::string_view after = rest.substr(bar + 1);
  return BuiltinName{rest.substr(0, bar), after.substr(0, after.find(group_separator))};
}

// Page texts travel as JSON strings, which must be UTF-8: every byte that
// starts no valid sequence becomes U+FFFD.
std::string as_valid_utf8(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void reject_with_text(Responder& responder, std::string text) {
  Json message = Json::parse(as_valid_utf8(text));
  responder.reject(message);
}

void refuse(Responder& responder, std::string_view name) {
  reject_with_text(responder, "Command " + std::string(name) + " not allowed by ACL");
}

void not_found(Responder& responder, std::string_view name) {
  reject_with_text(responder, "Command " + std::string(name) + " not found");
}

CommandRequest handler_request(IncomingRequest& request, bool local, bool granted_by_entry) {
  return CommandRequest{std::move(request.name),      std::move(request.arguments),
                        std::move(request.view),      std::move(request.app),
                        std::move(request.responder), ResolvedAccess{local, granted_by_entry}};
}

}  // namespace

void run_command_road(IncomingRequest request, const RoadSettings& settings) {
  const bool local = is_local_origin(request.origin, settings.local_host);

  if (!keys_equal(request.key, settings.command_key)) {
    std::fputs("dropped a command request with a wrong key\n", stderr);
    return;
  }
  if (!request.responder) return;

  const RequestOrigin origin =
      local ? RequestOrigin{LocalOrigin{}} : RequestOrigin{RemoteOrigin{request.origin}};
  const std::string window_label = request.view ? request.view->window_label() : std::string();
  const std::string view_label = request.view ? request.view->label() : std::string();
  const Authority::Lookup lookup =
      settings.authority != nullptr
          ? settings.authority->lookup(request.name, window_label, view_label, origin)
          : Authority::Lookup{};
  const bool granted = lookup.entries.has_value();

  // This layer has no channel facility, so no built-in name is exempt from
  // the grant check.
  const std::optional<BuiltinName> builtin = split_builtin_name(request.name);
  const bool own_command_unchecked = !builtin && local && !lookup.check_own_commands;
  if (!granted && !own_command_unchecked) {
    refuse(*request.responder, request.name);
    return;
  }

  if (builtin) {
    const std::string command(builtin->command);
    const std::string group(builtin->group);
    CommandRequest admitted = handler_request(request, local, granted);
    if (settings.builtins == nullptr || !settings.builtins->dispatch(group, command, admitted)) {
      not_found(*admitted.responder, command);
    }
    return;
  }

  CommandRequest admitted = handler_request(request, local, granted);
  if (settings.handler == nullptr || !*settings.handler || !(*settings.handler)(admitted)) {
    not_found(*admitted.responder, admitted.name);
  }
}

}  // namespace platform::access
