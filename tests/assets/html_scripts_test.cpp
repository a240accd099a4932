// Finding the inline scripts of a page for their hash sources.

#include "tools/asset_table/html_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ScriptsCase {
  std::string html;
  std::vector<std::string> scripts;
};

class InlineScripts : public ::testing::TestWithParam<ScriptsCase> {};

TEST_P(InlineScripts, AreFoundExactlyAndInOrder) {
  // The result is copied into strings so it compares with the expected list whatever element type
  // inline_scripts returns.
  auto found = asset_table::inline_scripts(GetParam().html);
  ASSERT_TRUE(found.ok()) << found.error().message;
  std::vector<std::string> scripts(found.value().begin(), found.value().end());
  EXPECT_EQ(scripts, GetParam().scripts);
}

// Rows cover tag names in any case and end tags closed after whitespace or a slash. They also
// cover quoted and unquoted attribute values holding > or </script>, and comments, including the
// empty <!--> and <!--->. Content inside style, textarea and title is not scanned. Empty script
// bodies give no entry, with or without src, and </scripts or <scriptx> neither opens nor closes a
// script.
INSTANTIATE_TEST_SUITE_P(
    Table, InlineScripts,
    ::testing::Values(
        ScriptsCase{"<script>a()</script>", {"a()"}},
        ScriptsCase{"<SCRIPT type=\"module\">b</SCRIPT >", {"b"}}, ScriptsCase{"<ScRiPt>c</sCrIpT\n>", {"c"}},
        ScriptsCase{"<script type=\"application/ld+json\">{\"a\":1}</script>", {"{\"a\":1}"}},
        ScriptsCase{"<script data-x=\"a>b\">c</script>", {"c"}},
        ScriptsCase{"<script data-x='</script>'>d</script>", {"d"}},
        ScriptsCase{"<script data-x = 'a>b' async>e</script>", {"e"}},
        ScriptsCase{"<script data-x=a'b>f</script>", {"f"}},  // a quote inside an unquoted value
        ScriptsCase{"<script>x</script/>", {"x"}},
        ScriptsCase{"<script>if (a </scripts) x</script>", {"if (a </scripts) x"}},
        ScriptsCase{"<script>\r\n  one();\r\n</script>", {"\r\n  one();\r\n"}},
        ScriptsCase{"<script>1</script><p>t</p><script>2</script>", {"1", "2"}},
        ScriptsCase{"<script></script>", {}},
        ScriptsCase{"<script src=\"x.js\"></script><script>e</script>", {"e"}},
        ScriptsCase{"<!-- <script>no</script> --><script>yes</script>", {"yes"}},
        ScriptsCase{"<!--><script>a</script><!---><script>b</script>", {"a", "b"}},
        ScriptsCase{"<!DOCTYPE html><p title=\"<script>no</script>\">", {}},
        ScriptsCase{"<style>/* <script>no</script> */</style>", {}},
        ScriptsCase{"<textarea><script>no</script></textarea>", {}},
        ScriptsCase{"<title><script>no</script></title><script>yes</script>", {"yes"}},
        ScriptsCase{"<p>a < b</p><script>x</script>", {"x"}}, ScriptsCase{"<p>1 <2</p>", {}},
        ScriptsCase{"</p foo=\">\"><script>x</script>", {"x"}}, ScriptsCase{"<scriptx>no</scriptx>", {}},
        ScriptsCase{"<?xml version=\"1.0\"?><script>x</script>", {"x"}}, ScriptsCase{"", {}}));

class MalformedPage : public ::testing::TestWithParam<std::string> {};

TEST_P(MalformedPage, IsAnErrorNamingThePlace) {
  // Each malformed page is an error whose message includes the byte position where parsing failed.
  auto found = asset_table::inline_scripts(GetParam());
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().message.find("at byte"), std::string::npos);
}

// Malformed here means an unterminated script, comment, attribute value, tag or doctype, or an
// unclosed style. It also covers a </scriptx> that does not close the open script.
INSTANTIATE_TEST_SUITE_P(Table, MalformedPage,
                         ::testing::Values("<script>never closed", "<script>a</script", "<!-- never closed",
                                           "<p title=\"x>", "<script", "<!DOCTYPE html", "<style>a",
                                           "<script>a</scriptx>"));

}  // namespace
