#pragma once
// The access authority: the tables that decide which commands a page may
// call. Built once with the application context and never changed; lookups
// may come from any thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/access/catalogue.h"
#include "platform/access/glob_pattern.h"

namespace platform::access {

struct LocalContext {};
struct RemoteContext {
  GlobPattern url_pattern;  // matched against the whole address of the sending document
};
using GrantContext = std::variant<LocalContext, RemoteContext>;

struct GrantEntry {
  GrantContext context;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> view_patterns;
  std::optional<std::uint64_t> scope;  // key into the command scope table
};

using GrantTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct ScopeValues {
  std::vector<Json> allowed;
  std::vector<Json> denied;
};
using CommandScopeTable = std::map<std::uint64_t, ScopeValues>;
using GlobalScopeTable = std::map<std::string, ScopeValues, std::less<>>;

struct LocalOrigin {};
struct RemoteOrigin {
  std::string url;
};
using RequestOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct GrantTables {
  GrantTable allowed;
  GrantTable denied;
  CommandScopeTable command_scopes;
  GlobalScopeTable global_scopes;
  // Whether the application's own commands need a grant entry even from
  // local pages.
  bool check_own_commands = false;
};

class Authority {
 public:
  Authority(Catalogue catalogue, GrantTables tables);

  struct Lookup {
    // The allowed entries that match the request; none when the name is
    // denied, absent or no entry qualifies. They live as long as the authority.
    std::optional<std::vector<const GrantEntry*>> entries;
    bool check_own_commands = false;
  };

  // Denied table first, then allowed; the flag is read under the same lock.
  Lookup lookup(std::string_view full_name, std::string_view window_label, std::string_view view_label,
                const RequestOrigin& origin) const;

  const Catalogue& catalogue() const { return catalogue_; }
  const GrantTable& allowed() const { return tables_.allowed; }
  const GrantTable& denied() const { return tables_.denied; }
  const CommandScopeTable& command_scopes() const { return tables_.command_scopes; }
  const GlobalScopeTable& global_scopes() const { return tables_.global_scopes; }
  bool check_own_commands() const;

 private:
  Catalogue catalogue_;
  GrantTables tables_;
  mutable std::mutex mutex_;
};

// Whether one entry covers a request from that origin, window and view.
bool entry_matches(const GrantEntry& entry, std::string_view window_label, std::string_view view_label,
                   const RequestOrigin& origin);

}  // namespace platform::access
