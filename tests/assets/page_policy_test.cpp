// Rewriting of the page policy for one response.

#include "platform/assets/page_policy.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/assets/support.h"

namespace {

using platform::assets::HashSource;
using platform::assets::PolicySettings;
using platform::assets::RewriteSwitch;
using platform::assets::RewrittenPage;
using namespace assets_test;

// The placeholder tokens come from the library itself, so these tests follow any change to their
// text.
constexpr std::string_view style_token = platform::assets::style_nonce_placeholder;
constexpr std::string_view script_token = platform::assets::script_nonce_placeholder;
// The policy has seven directives, and tests compare against it to see which directives a rewrite
// changed.
constexpr std::string_view configured =
    "default-src 'self' https://app.example; script-src 'self' 'unsafe-inline' https://cdn.example; "
    "style-src 'self' 'unsafe-inline' https://cdn.example https://fonts.example; "
    "font-src 'self' https://files.example data:; img-src 'self' https: data:; "
    "connect-src 'self' https://app.example wss://app.example; frame-src 'self' https://app.example";

// Two script hashes and one style hash, enough to see which directive each kind joins and in what
// order.
const HashSource script_a{HashSource::Kind::script, "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
const HashSource script_b{HashSource::Kind::script, "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"};
const HashSource style_c{HashSource::Kind::style, "'sha256-CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC='"};

// Every call copies the page into bytes and rewrites it as /page.html with the given policy,
// hashes and switch.
RewrittenPage rewrite(std::string_view page, std::string_view policy, std::vector<HashSource> hashes = {},
                      RewriteSwitch rewrite_switch = {}) {
  PolicySettings settings{std::string(policy), std::move(rewrite_switch)};
  std::vector<std::uint8_t> bytes(page.begin(), page.end());
  return platform::assets::rewrite_page_policy(bytes, "/page.html", settings, hashes);
}

std::string with(std::string_view before, std::string_view token, std::string_view after) {
  return std::string(before) + std::string(token) + std::string(after);
}

// The numbers that replaced the tokens, read off the page by the pattern
// around them.
std::vector<std::string> numbers_between(const std::string& page, const std::string& before,
                                         const std::string& after) {
  std::vector<std::string> numbers;
  // before and after are used as regex text, so callers pass only fragments with no special
  // characters, such as nonce=" and <.
  std::regex pattern(before + "([0-9]+)" + after);
  for (auto it = std::sregex_iterator(page.begin(), page.end(), pattern); it != std::sregex_iterator();
       ++it) {
    numbers.push_back((*it)[1]);
  }
  return numbers;
}

TEST(RewritePagePolicy, APageWithoutPlaceholdersOrHashesKeepsTheConfiguredPolicy) {
  // With no tokens and no hashes, the page comes back unchanged and the header parses to the same
  // seven directives.
  RewrittenPage result = rewrite("<p>plain</p>", configured);
  EXPECT_EQ(result.page, "<p>plain</p>");
  ASSERT_TRUE(result.header);
  EXPECT_EQ(parse_header(*result.header), parse_header(configured));
  EXPECT_EQ(parse_header(*result.header).size(), 7u);
}

TEST(RewritePagePolicy, EachStylePlaceholderGetsItsOwnNonceInDocumentOrder) {
  // One token sits inside an attribute and one in text, and both must be replaced with different
  // numbers.
  std::string page =
      with("<style nonce=\"", style_token, "\"></style><p>") + std::string(style_token) + "</p>";
  RewrittenPage result = rewrite(page, configured);
  std::vector<std::string> in_attribute = numbers_between(result.page, "nonce=\"", "\"");
  std::vector<std::string> in_text = numbers_between(result.page, "<p>", "</p>");
  ASSERT_EQ(in_attribute.size(), 1u);
  ASSERT_EQ(in_text.size(), 1u);
  EXPECT_NE(in_attribute[0], in_text[0]);
  std::vector<std::string> style_src = parse_header(*result.header)["style-src"];
  // The nonces follow the configured style sources in page order. script-src stays as configured
  // because no script token or hash was given.
  EXPECT_EQ(style_src, (std::vector<std::string>{"'self'", "'unsafe-inline'", "https://cdn.example",
                                                 "https://fonts.example", "'nonce-" + in_attribute[0] + "'",
                                                 "'nonce-" + in_text[0] + "'"}));
  EXPECT_EQ(parse_header(*result.header)["script-src"], parse_header(configured)["script-src"]);
}

TEST(RewritePagePolicy, NoncesAreDecimalWithoutLeadingZeros) {
  std::string page;
  // Two hundred tokens give many draws, so numbers of many lengths turn up.
  for (int i = 0; i < 200; ++i) page += with("<", style_token, ">");
  RewrittenPage result = rewrite(page, configured);
  std::vector<std::string> numbers = numbers_between(result.page, "<", ">");
  ASSERT_EQ(numbers.size(), 200u);
  for (const std::string& number : numbers) {
    // Two 20-digit numbers compare as text in numeric order, so this string comparison bounds the
    // value at 18446744073709551615.
    EXPECT_TRUE(std::regex_match(number, std::regex("0|[1-9][0-9]{0,19}"))) << number;
    EXPECT_LE(number.size(), 20u);
    if (number.size() == 20) {
      EXPECT_LE(number, "18446744073709551615");
    }
  }
  // The style-src nonces appear in the same order as the numbers in the page.
  EXPECT_EQ(nonces_of(parse_header(*result.header)["style-src"]), numbers);
}

TEST(RewritePagePolicy, AdjacentTokensAreTwoMatchesAndPartialTokensNone) {
  // The page has two whole tokens back to back, then the token without its first character, then
  // its first ten characters alone.
  std::string page = with("[", style_token, "") + std::string(style_token) + "] " +
                     std::string(style_token.substr(1)) + " " + std::string(style_token.substr(0, 10));
  RewrittenPage result = rewrite(page, configured);
  std::vector<std::string> nonces = nonces_of(parse_header(*result.header)["style-src"]);
  ASSERT_EQ(nonces.size(), 2u);
  // Only the adjacent pair is replaced, and both fragments stay as written.
  EXPECT_EQ(result.page, "[" + nonces[0] + nonces[1] + "] " + std::string(style_token.substr(1)) + " " +
                             std::string(style_token.substr(0, 10)));
}

// The script step runs first: where a style token and a script token share
// their underscores, the script token wins and no style token is left.
TEST(RewritePagePolicy, ScriptTokensAreReplacedBeforeStyleTokens) {
  // Here the style token is followed by the script token minus its first two characters. A whole
  // script token is found starting two characters before the style token ends, so only the style
  // token's prefix survives before the script nonce. The lone style token after the space becomes
  // the single style nonce.
  const std::string style_then_script = std::string(style_token) + std::string(script_token.substr(2));
  RewrittenPage result = rewrite(style_then_script + " " + std::string(style_token), configured);
  Directives directives = parse_header(*result.header);
  std::vector<std::string> script_nonces = nonces_of(directives["script-src"]);
  std::vector<std::string> style_nonces = nonces_of(directives["style-src"]);
  ASSERT_EQ(script_nonces.size(), 1u);
  ASSERT_EQ(style_nonces.size(), 1u);
  EXPECT_EQ(result.page, std::string(style_token.substr(0, style_token.size() - 2)) + script_nonces[0] + " " +
                             style_nonces[0]);
}

TEST(RewritePagePolicy, ScriptPlaceholdersAndHashesGoToScriptSrcGlobalFirst) {
  std::string page = with("<script nonce=\"", script_token, "\">x()</script>");
  // The hash list mixes kinds. Script hashes keep their given order, so script_b follows script_a
  // even with style_c between them.
  RewrittenPage result = rewrite(page, configured, {script_a, style_c, script_b});
  std::vector<std::string> numbers = numbers_between(result.page, "nonce=\"", "\"");
  ASSERT_EQ(numbers.size(), 1u);
  Directives directives = parse_header(*result.header);
  // The expected order is configured sources first, then the page's nonce, then the script hashes.
  EXPECT_EQ(directives["script-src"],
            (std::vector<std::string>{"'self'", "'unsafe-inline'", "https://cdn.example",
                                      "'nonce-" + numbers[0] + "'", std::string(script_a.text),
                                      std::string(script_b.text)}));
  // The style hash is appended at the end of style-src.
  EXPECT_EQ(directives["style-src"].back(), style_c.text);
}

struct DirectiveCase {
  const char* name;
  const char* policy;
  std::vector<HashSource> hashes;
  const char* directive;
  std::vector<std::string> expected;  // the directive's sources; empty: the directive is absent
};

class AddingSources : public ::testing::TestWithParam<DirectiveCase> {};

TEST_P(AddingSources, FollowTheSelfAndCreationRules) {
  const DirectiveCase& c = GetParam();
  RewrittenPage result = rewrite("<p></p>", c.policy, c.hashes);
  Directives directives = parse_header(*result.header);
  // An empty expected list means the directive must be absent from the header.
  if (c.expected.empty()) {
    EXPECT_EQ(directives.count(c.directive), 0u) << *result.header;
  } else {
    EXPECT_EQ(directives[c.directive], c.expected) << *result.header;
  }
}

// 'self' is appended only when missing, and it is matched case-sensitively. A missing directive is
// created with 'self' when there is something to add, and is otherwise neither created nor
// changed. A repeated directive keeps its last occurrence, names and sources are trimmed, and
// empty directives are dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, AddingSources,
    ::testing::Values(
        DirectiveCase{"self_not_repeated",
                      "script-src 'self' https://cdn.example",
                      {script_a},
                      "script-src",
                      {"'self'", "https://cdn.example", std::string(script_a.text)}},
        DirectiveCase{"self_appended_when_absent",
                      "script-src https://cdn.example",
                      {script_a},
                      "script-src",
                      {"https://cdn.example", "'self'", std::string(script_a.text)}},
        DirectiveCase{"self_in_other_case_is_not_self",
                      "script-src 'SELF'",
                      {script_a},
                      "script-src",
                      {"'SELF'", "'self'", std::string(script_a.text)}},
        DirectiveCase{"missing_directive_created",
                      "default-src 'self'",
                      {script_a},
                      "script-src",
                      {"'self'", std::string(script_a.text)}},
        DirectiveCase{"untouched_without_sources_to_add",
                      "script-src https://cdn.example",
                      {},
                      "script-src",
                      {"https://cdn.example"}},
        DirectiveCase{"not_created_without_sources_to_add", "default-src 'self'", {}, "script-src", {}},
        DirectiveCase{"later_duplicate_replaces_earlier",
                      "script-src a; img-src b; script-src c",
                      {},
                      "script-src",
                      {"c"}},
        DirectiveCase{
            "directives_are_trimmed", "  img-src   data:\t;\n script-src x  ", {}, "img-src", {"data:"}},
        DirectiveCase{"empty_directives_dropped",
                      ";;script-src x;; ;",
                      {script_a},
                      "script-src",
                      {"x", "'self'", std::string(script_a.text)}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(RewritePagePolicy, TheHeaderHasNoEmptyDirectiveAndNoTrailingSeparator) {
  // Checked on the configured policy and on one with leading, doubled and trailing separators.
  for (std::string_view policy :
       {std::string_view(configured), std::string_view(";script-src a;;img-src b;")}) {
    RewrittenPage result = rewrite(with("", style_token, ""), policy, {script_a});
    ASSERT_TRUE(result.header);
    const std::string& header = *result.header;
    // Separators may sit only between directives, and any run of blanks must be a single space.
    EXPECT_FALSE(header.ends_with(";") || header.ends_with("; ") || header.ends_with(" ")) << header;
    EXPECT_FALSE(header.starts_with(";") || header.starts_with(" ")) << header;
    EXPECT_EQ(header.find("  "), std::string::npos) << header;
    // Every parsed directive has a name and at least one source.
    for (const auto& [name, sources] : parse_header(header)) {
      EXPECT_FALSE(name.empty()) << header;
      EXPECT_FALSE(sources.empty()) << name;
    }
  }
}

TEST(RewritePagePolicy, TheSwitchLeavesItsDirectivesAndTheirPlaceholdersAlone) {
  std::string page =
      with("<style nonce=\"", style_token, "\"></style>") + with("<script nonce=\"", script_token, "\">");

  // Switching off script-src leaves the script token in the page and script-src as configured,
  // while style tokens are still replaced.
  RewrittenPage script_off = rewrite(page, configured, {script_a}, RewriteSwitch{false, {"script-src"}});
  EXPECT_NE(script_off.page.find(script_token), std::string::npos);
  EXPECT_EQ(script_off.page.find(style_token), std::string::npos);
  Directives directives = parse_header(*script_off.header);
  EXPECT_EQ(directives["script-src"], parse_header(configured)["script-src"]);
  EXPECT_EQ(nonces_of(directives["style-src"]).size(), 1u);

  // With the switch's first field true, the page and the policy come back unchanged, even with
  // hashes of both kinds.
  RewrittenPage all_off = rewrite(page, configured, {script_a, style_c}, RewriteSwitch{true, {}});
  EXPECT_EQ(all_off.page, page);
  EXPECT_EQ(parse_header(*all_off.header), parse_header(configured));
}

TEST(RewritePagePolicy, WithoutAPolicyOnlyTheTextIsMadeValid) {
  // \xC3 starts a two-byte sequence that the following < cuts short.
  std::string page = with("<style nonce=\"", style_token, "\">\xC3</style>");
  std::vector<std::uint8_t> bytes(page.begin(), page.end());
  // Empty settings give no header, and the placeholder stays while the invalid byte becomes
  // U+FFFD.
  RewrittenPage result = platform::assets::rewrite_page_policy(bytes, "/page.html", PolicySettings{}, {});
  EXPECT_FALSE(result.header);
  EXPECT_EQ(result.page, with("<style nonce=\"", style_token, "\">\uFFFD</style>"));
}

TEST(RewritePagePolicy, PlaceholdersNextToInvalidBytesAreStillReplaced) {
  // \xFF and the cut-short \xE2\x82 each become a single U+FFFD, and the token between them is
  // still found.
  RewrittenPage result = rewrite(with("\xFF", style_token, "\xE2\x82"), configured);
  std::vector<std::string> nonces = nonces_of(parse_header(*result.header)["style-src"]);
  ASSERT_EQ(nonces.size(), 1u);
  EXPECT_EQ(result.page, "\uFFFD" + nonces[0] + "\uFFFD");
}

TEST(RewritePagePolicy, EachResponseDrawsNewNonces) {
  std::string page = with("", style_token, "");
  // Two rewrites of the same page must differ, because each one draws fresh nonces.
  EXPECT_NE(rewrite(page, configured).page, rewrite(page, configured).page);
}

}  // namespace
