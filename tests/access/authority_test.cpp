/*
 * Tests the glob matching of labels and the authority's lookup over hand-built grant tables. The
 * glob cases fix anchored, case-sensitive matching and the rules for escapes and NUL. The lookup
 * cases fix how an entry's context, window patterns and view patterns decide a match, and that
 * denied entries remove matches.
 */
#include "platform/access/authority.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::access;

// Calls value() unchecked, so every pattern passed here must compile.
GlobPattern pattern(std::string_view text) { return GlobPattern::compile(text).value(); }

TEST(GlobPattern, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  };
  // As the cases show, a pattern must cover the whole label. A star also matches empty text and
  // slashes, a question mark matches one character, brackets form a class, and a backslash
  // escapes. A label with an embedded NUL fails even against main*.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"main", " main", false},
      {"main", "xmain", false},
      {"main*", "main2", true},
      {"m?in", "main", true},
      {"*", "", true},
      {"*", "a/b", true},
      {"[mn]ain", "nain", true},
      {"\\*", "*", true},
      {"\\*", "a", false},
      {"", "", true},
      {"main", std::string_view("main\0x", 6), false},
      {"main*", std::string_view("main\0", 5), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + std::string(c.label));
    EXPECT_EQ(pattern(c.pattern).matches(c.label), c.matches);
  }
}

TEST(GlobPattern, RefusesPatternsWithNul) {
  EXPECT_FALSE(GlobPattern::compile(std::string_view("ma\0in", 5)).ok());
}

class AuthorityLookupTest : public ::testing::Test {
 protected:
  // Entry fields are the context, window patterns, view patterns and scope. check_own_commands is
  // set so that matches() can assert it in every result.
  static Authority make_authority() {
    GrantTables tables;
    tables.allowed["local_in_main"].push_back({LocalContext{}, {pattern("main")}, {}, std::nullopt});
    tables.allowed["local_in_view"].push_back({LocalContext{}, {}, {pattern("tool*")}, 7});
    tables.allowed["remote_only"].push_back(
        {RemoteContext{pattern("https://app.example.com/*")}, {pattern("*")}, {}, std::nullopt});
    tables.allowed["two_entries"].push_back({LocalContext{}, {pattern("main")}, {}, std::nullopt});
    tables.allowed["two_entries"].push_back({LocalContext{}, {pattern("m*")}, {}, std::nullopt});
    tables.allowed["denied_in_main"].push_back({LocalContext{}, {pattern("*")}, {}, std::nullopt});
    tables.denied["denied_in_main"].push_back({LocalContext{}, {pattern("main")}, {}, std::nullopt});
    tables.check_own_commands = true;
    return Authority(Catalogue{}, std::move(tables));
  }

  // Returns how many entries matched, or 0 when lookup gives no entries at all.
  std::size_t matches(std::string_view name, std::string_view window, std::string_view view,
                      const RequestOrigin& origin) {
    const auto result = authority.lookup(name, window, view, origin);
    EXPECT_TRUE(result.check_own_commands);
    return result.entries ? result.entries->size() : 0;
  }

  Authority authority = make_authority();
  const RequestOrigin local = LocalOrigin{};
};

TEST_F(AuthorityLookupTest, DecidesByContextWindowAndView) {
  EXPECT_EQ(matches("local_in_main", "main", "any", local), 1u);
  EXPECT_EQ(matches("local_in_main", "main2", "any", local), 0u);
  EXPECT_EQ(matches("local_in_main", "main", "any", RemoteOrigin{"https://app.example.com/"}), 0u);
  // local_in_view has no window pattern, so only the view label counts: the view "toolbar" matches
  // tool*, while "toolbar" as the window label does not.
  EXPECT_EQ(matches("local_in_view", "other", "toolbar", local), 1u);
  EXPECT_EQ(matches("local_in_view", "toolbar", "other", local), 0u);
  EXPECT_EQ(matches("remote_only", "w", "v", RemoteOrigin{"https://app.example.com/page"}), 1u);
  EXPECT_EQ(matches("remote_only", "w", "v", RemoteOrigin{"https://evil.example.com/page"}), 0u);
  EXPECT_EQ(matches("remote_only", "w", "v", local), 0u);
  // Both entries match main and both are returned; mine matches only m*.
  EXPECT_EQ(matches("two_entries", "main", "v", local), 2u);
  EXPECT_EQ(matches("two_entries", "mine", "v", local), 1u);
  EXPECT_EQ(matches("absent", "main", "v", local), 0u);
  EXPECT_EQ(matches("", "main", "v", local), 0u);
}

TEST_F(AuthorityLookupTest, DeniedEntriesWinOverAllowedOnes) {
  // The entry is allowed in every window, but the deny for main removes it there while splash
  // stays allowed.
  EXPECT_EQ(matches("denied_in_main", "main", "v", local), 0u);
  EXPECT_EQ(matches("denied_in_main", "splash", "v", local), 1u);
}

TEST_F(AuthorityLookupTest, ReturnsTheMatchingEntriesThemselves) {
  const auto result = authority.lookup("local_in_view", "w", "tools", local);
  ASSERT_TRUE(result.entries.has_value());
  ASSERT_EQ(result.entries->size(), 1u);
  // The results refer to the table's own entries, so the stored scope 7 is read back through them.
  EXPECT_EQ(result.entries->front()->scope, 7u);
}

}  // namespace
