/*
 * Decides whether a named command may run for a request. A request is described by its window
 * label, its view label and its origin. Lookup holds the mutex while it checks the denied table
 * first and then the allowed table, using the same entry test for both. It also copies the flag
 * for the application's own commands, so one call gives a consistent answer.
 */
#include "platform/access/authority.h"

#include <algorithm>

namespace platform::access {

namespace {

bool context_matches(const GrantContext& context, const RequestOrigin& origin) {
  if (std::holds_alternative<LocalContext>(context)) return std::holds_alternative<LocalOrigin>(origin);
  const auto* remote = std::get_if<RemoteOrigin>(&origin);
  // std::get cannot throw here, because the local alternative has already returned and the variant
  // has only the remote one left.
  return remote != nullptr && std::get<RemoteContext>(context).url_pattern.matches(remote->url);
}

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const GlobPattern& pattern) { return pattern.matches(label); });
}

std::vector<const GrantEntry*> matching_entries(const GrantTable& table, std::string_view full_name,
                                                std::string_view window_label, std::string_view view_label,
                                                const RequestOrigin& origin) {
  std::vector<const GrantEntry*> matching;
  const auto found = table.find(full_name);
  if (found == table.end()) return matching;
  for (const auto& entry : found->second) {
    if (entry_matches(entry, window_label, view_label, origin)) matching.push_back(&entry);
  }
  return matching;
}

}  // namespace

bool entry_matches(const GrantEntry& entry, std::string_view window_label, std::string_view view_label,
                   const RequestOrigin& origin) {
  // The origin must fit the context, and then a match on either a view pattern or a window pattern
  // is enough; an empty pattern list never matches.
  return context_matches(entry.context, origin) &&
         (any_matches(entry.view_patterns, view_label) || any_matches(entry.window_patterns, window_label));
}

Authority::Authority(Catalogue catalogue, GrantTables tables)
    : catalogue_(std::move(catalogue)), tables_(std::move(tables)) {}

Authority::Lookup Authority::lookup(std::string_view full_name, std::string_view window_label,
                                    std::string_view view_label, const RequestOrigin& origin) const {
  const std::lock_guard lock(mutex_);
  Lookup result;
  result.check_own_commands = tables_.check_own_commands;
  // A single matching denied entry wins over any allowed entries, and the result then keeps
  // entries unset.
  if (!matching_entries(tables_.denied, full_name, window_label, view_label, origin).empty()) return result;
  auto allowed = matching_entries(tables_.allowed, full_name, window_label, view_label, origin);
  // When nothing matches, entries stays unset instead of holding an empty vector. The pointers
  // point into tables_, so they stay valid while the authority lives.
  if (!allowed.empty()) result.entries = std::move(allowed);
  return result;
}

bool Authority::check_own_commands() const {
  const std::lock_guard lock(mutex_);
  return tables_.check_own_commands;
}

}  // namespace platform::access
