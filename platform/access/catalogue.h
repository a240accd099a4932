#pragma once
// The catalogue of the platform's built-in command groups: for every command
// a permit and a forbid permission, and for every group a default set.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::access {

using Json = nlohmann::json;

// Marks a command name as one of the platform's own: prefix + group + "|" + command.
inline constexpr std::string_view builtin_prefix = "native:";
inline constexpr char group_separator = '|';
// Identifiers of the two permissions of a command: prefix + command with "_" -> "-".
inline constexpr std::string_view permit_prefix = "permit-";
inline constexpr std::string_view forbid_prefix = "forbid-";
inline constexpr std::string_view default_set_identifier = "default";
// The group whose default set gathers the default sets of all the others.
inline constexpr std::string_view umbrella_group = "all";

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::string> description;
  std::optional<std::vector<Json>> allowed_scope;
  std::optional<std::vector<Json>> denied_scope;
  std::optional<std::vector<std::string>> platforms;  // target systems
  std::optional<std::uint64_t> version;               // positive when present
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // A group's own permission identifiers, or "<group>:<set>" for a set of
  // another group.
  std::vector<std::string> permissions;
};

struct GroupRecord {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<Json> global_scope_schema;
};

using Catalogue = std::map<std::string, GroupRecord, std::less<>>;

// prefix + group + "|" + command.
std::string builtin_command_name(std::string_view group, std::string_view command);
// "permit-" / "forbid-" + command with underscores turned into hyphens.
std::string permit_identifier(std::string_view command);
std::string forbid_identifier(std::string_view command);
// How a set of one group names a set of another.
std::string set_reference(std::string_view group, std::string_view set);

// The ten built-in groups.
Catalogue builtin_catalogue();

// The full names of the commands a group's default set allows, following
// references into other groups, in the set's order without repeats. Empty
// when the group or its default set does not exist.
std::vector<std::string> commands_of_default_set(const Catalogue& catalogue, std::string_view group);

}  // namespace platform::access
