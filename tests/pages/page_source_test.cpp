// What the policy needs of the packaged pages' source: the style placeholder
// once, in the style element; nothing inline that the policy would refuse
// only later, when an event fires (handler attributes) or never visibly.

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets/embedded_assets.h"
#include "platform/assets/asset_table.h"
#include "platform/assets/page_policy.h"

namespace {

namespace assets = platform::assets;

// Builds one embedded asset source on the first call and reuses it for every later call, since it
// is a function-local static. A key that is not packaged yields an empty string, which the first
// test reports as not packaged.
std::string packaged_text(std::string_view key) {
  static const auto source = assets::make_embedded_asset_source(config::embedded_assets());
  const auto bytes = source->lookup(key);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::size_t occurrences(std::string_view text, std::string_view token) {
  std::size_t count = 0;
  // Each search resumes just past the previous match, so matches never overlap: "aaaa" holds "aa"
  // twice, not three times.
  for (auto at = text.find(token); at != std::string_view::npos; at = text.find(token, at + token.size()))
    ++count;
  return count;
}

// Every byte outside ASCII, with what it belongs to removed first.
std::string non_ascii_after_removing(std::string text, const std::vector<std::string>& allowed) {
  for (const auto& sequence : allowed) {
    // The search restarts from the front after each erase, so every occurrence goes, including one
    // formed by the text joined around an earlier removal.
    for (auto at = text.find(sequence); at != std::string::npos; at = text.find(sequence)) {
      text.erase(at, sequence.size());
    }
  }
  std::string rest;
  for (char c : text) {
    // The byte is cast to unsigned because char may be signed. This makes every byte of a
    // multi-byte UTF-8 sequence count as non-ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) rest += c;
  }
  return rest;
}

struct PageCase {
  std::string_view key;
  std::size_t scripts;  // "<script>" tags, each without any attribute
  // Sequences that may remain in the page; each is stripped before looking for other non-ASCII
  // bytes.
  std::vector<std::string> non_ascii;
};

// Makes gtest show the key instead of a byte dump when a case appears in failure output.
void PrintTo(const PageCase& page, std::ostream* out) { *out << page.key; }

class PackagedPage : public testing::TestWithParam<PageCase> {};

TEST_P(PackagedPage, CarriesTheStylePlaceholderOnceAsItsStyleNonce) {
  const auto text = packaged_text(GetParam().key);
  ASSERT_FALSE(text.empty()) << GetParam().key << " is not packaged";
  const std::string style_tag = "<style nonce=\"" + std::string(assets::style_nonce_placeholder) + "\">";
  // Together these require that the one placeholder sits in the one style element's opening tag,
  // and that no second style element exists.
  EXPECT_EQ(occurrences(text, assets::style_nonce_placeholder), 1u);
  EXPECT_EQ(occurrences(text, style_tag), 1u);
  EXPECT_EQ(occurrences(text, "<style"), 1u);
  EXPECT_EQ(occurrences(text, assets::script_nonce_placeholder), 0u);
}

TEST_P(PackagedPage, HasNoInlineStyleOrHandlerAttributeAndOnlyBareScripts) {
  const auto text = packaged_text(GetParam().key);
  // Matches any tag with whitespace and then a style or on... attribute before its closing '>'.
  // icase also catches forms such as ONCLICK.
  const std::regex inline_attribute(R"(<[^>]*\s(style|on[a-z]+)\s*=)", std::regex::icase);
  EXPECT_FALSE(std::regex_search(text, inline_attribute));
  EXPECT_EQ(occurrences(text, "<script"), GetParam().scripts);
  // Equal counts of "<script" and "<script>" mean every script tag is bare, with no src or nonce
  // attribute.
  EXPECT_EQ(occurrences(text, "<script>"), GetParam().scripts);
}

TEST_P(PackagedPage, DeclaresUtf8AndHoldsNoOtherNonAsciiText) {
  const auto text = packaged_text(GetParam().key);
  EXPECT_TRUE(text.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
  EXPECT_NE(text.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(non_ascii_after_removing(text, GetParam().non_ascii), "");
}

INSTANTIATE_TEST_SUITE_P(Pages, PackagedPage,
                         testing::Values(PageCase{"/titlebar.html", 1, {"\u2039", "\u203a"}},
                                         PageCase{"/splash.html", 0, {}}),
                         [](const auto& page) {
                           // Turns "/titlebar.html" into "titlebar": substr(1, 9 - 1) drops the
                           // slash and everything from the dot on.
                           return std::string(page.param.key.substr(1, page.param.key.find('.') - 1));
                         });

}  // namespace
