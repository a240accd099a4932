// The program's resolved grant against the catalogue it was resolved from.

#include "config/access/access_grant.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace platform::access;

// Pins both the number of allowed names and their set against the umbrella default set. The
// ordered comparison also requires granted_commands to list them in exactly the order
// commands_of_default_set returns.
TEST(AccessGrant, AllowsExactlyTheCommandsOfTheUmbrellaDefaultSet) {
  const auto authority = config::build_access_authority();
  ASSERT_TRUE(authority.ok());
  const auto resolved = commands_of_default_set(builtin_catalogue(), umbrella_group);
  std::vector<std::string> allowed;
  for (const auto& [name, entries] : authority.value()->allowed()) allowed.push_back(name);
  EXPECT_EQ(allowed.size(), 92u);
  EXPECT_EQ(std::set<std::string>(allowed.begin(), allowed.end()),
            std::set<std::string>(resolved.begin(), resolved.end()));
  // The constant list keeps the set's order, so it can be compared by eye too.
  std::vector<std::string> listed;
  for (const auto& granted : config::granted_commands())
    listed.push_back(builtin_command_name(granted.group, granted.command));
  EXPECT_EQ(listed, resolved);
}

// Every allowed name must carry a single local-context entry limited to the window pattern "main",
// with no view patterns and no scope.
TEST(AccessGrant, EachNameHasOneLocalEntryForTheWindowMain) {
  const auto authority = config::build_access_authority();
  ASSERT_TRUE(authority.ok());
  for (const auto& [name, entries] : authority.value()->allowed()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(entries.size(), 1u);
    const GrantEntry& entry = entries.front();
    EXPECT_TRUE(std::holds_alternative<LocalContext>(entry.context));
    ASSERT_EQ(entry.window_patterns.size(), 1u);
    EXPECT_EQ(entry.window_patterns.front().text(), "main");
    EXPECT_TRUE(entry.view_patterns.empty());
    EXPECT_FALSE(entry.scope.has_value());
  }
}

// Besides checking that the deny and scope tables are empty and own commands are left unchecked,
// the test pins the catalogue at 10 entries, so any change to the catalogue fails here.
TEST(AccessGrant, DeniesNothingScopesNothingAndLeavesOwnCommandsUnchecked) {
  const auto authority = config::build_access_authority();
  ASSERT_TRUE(authority.ok());
  EXPECT_TRUE(authority.value()->denied().empty());
  EXPECT_TRUE(authority.value()->command_scopes().empty());
  EXPECT_TRUE(authority.value()->global_scopes().empty());
  EXPECT_FALSE(authority.value()->check_own_commands());
  EXPECT_EQ(authority.value()->catalogue().size(), 10u);
}

}  // namespace
