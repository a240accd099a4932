// The small text steps of serving: lossy UTF-8, request names and keys, and
// content types.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/assets/content_type.h"
#include "platform/assets/request_name.h"
#include "platform/assets/utf8.h"

namespace {

using namespace platform::assets;

// Copies the text into a byte vector, because utf8_lossy takes bytes.
std::string lossy(std::string_view bytes) {
  std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
  return utf8_lossy(data);
}

// One row of the lossy table: the raw input bytes and the exact text expected back.
struct TextCase {
  std::string input;
  std::string expected;
};

class Utf8Lossy : public ::testing::TestWithParam<TextCase> {};

// In the rows, a truncated but otherwise valid prefix becomes a single U+FFFD, while each byte
// that can never begin or continue a sequence gets its own U+FFFD.
TEST_P(Utf8Lossy, ReplacesEachMaximalIllFormedSubpart) {
  EXPECT_EQ(lossy(GetParam().input), GetParam().expected);
}

// The row with the embedded NUL is built with an explicit length of 8, because constructing from
// the bare literal would stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Lossy,
    ::testing::Values(TextCase{"", ""}, TextCase{"plain ascii", "plain ascii"},
                      TextCase{std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
                      TextCase{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "é€😀\U0010FFFF"},
                      TextCase{"\x80", "\uFFFD"},                      // lone continuation
                      TextCase{"\xC3", "\uFFFD"},                      // truncated at the end
                      TextCase{"\xE2\x82", "\uFFFD"},                  // one subpart, one replacement
                      TextCase{"\xE2\x82x", "\uFFFDx"},                // the next byte is kept
                      TextCase{"\xF0\x9F\x98", "\uFFFD"},              // truncated four-byte form
                      TextCase{"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong
                      TextCase{"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},  // overlong three-byte form
                      TextCase{"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
                      TextCase{"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
                      TextCase{"\xF8\x88\x80\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
                      TextCase{"\xFF\xFE", "\uFFFD\uFFFD"}, TextCase{"a\xC3(b", "a\uFFFD(b"}));

// url is the whole request, name is what requested_name derives from it, and key is what asset_key
// makes of that name.
struct NameCase {
  std::string url;
  std::string name;
  std::string key;
};

class RequestName : public ::testing::TestWithParam<NameCase> {};

// request_path is given the origin. The last rows show that any URL whose scheme, host or port
// differs from it yields the default name index.html.
TEST_P(RequestName, FollowsThePathDecodingAndKeyRules) {
  const NameCase& c = GetParam();
  std::string name = requested_name(request_path(c.url, "http://pages.localhost"));
  EXPECT_EQ(name, c.name);
  EXPECT_EQ(asset_key(name), c.key);
}

// Worked example: "/a//" loses one trailing "/" to give the name "a/", and asset_key then trims
// and collapses slashes to give "/a". The key drops "." segments but keeps "..", and treats "\\"
// as a separator. Malformed escapes stay literal: "%g1%%31" keeps "%g1" and the lone "%", then
// decodes "%31" to "1".
INSTANTIATE_TEST_SUITE_P(
    Table, RequestName,
    ::testing::Values(NameCase{"http://pages.localhost/a.html", "a.html", "/a.html"},
                      NameCase{"http://pages.localhost", "index.html", "/index.html"},
                      NameCase{"http://pages.localhost/", "index.html", "/index.html"},
                      NameCase{"http://pages.localhost?q", "index.html", "/index.html"},
                      NameCase{"http://pages.localhost#/a", "index.html", "/index.html"},
                      NameCase{"http://pages.localhost/a/?q#f", "a", "/a"},
                      NameCase{"http://pages.localhost/a//", "a/", "/a"},
                      NameCase{"http://pages.localhost//", "", "/"},
                      NameCase{"http://pages.localhost//a", "/a", "/a"},
                      NameCase{"http://pages.localhost/%2F", "/",
                               "/"},  // decoded after the trailing "/" step
                      NameCase{"http://pages.localhost/a%2F", "a/", "/a"},
                      NameCase{"http://pages.localhost/./a/./b", "./a/./b", "/a/b"},
                      NameCase{"http://pages.localhost/a/../b", "a/../b", "/a/../b"},
                      NameCase{"http://pages.localhost/a\\b\\\\c", "a\\b\\\\c", "/a/b/c"},
                      NameCase{"http://pages.localhost/caf%C3%A9", "café", "/café"},
                      NameCase{"http://pages.localhost/%c3%a9", "é", "/é"},
                      NameCase{"http://pages.localhost/%E9", "\uFFFD", "/\uFFFD"},
                      NameCase{"http://pages.localhost/%4", "%4", "/%4"},
                      NameCase{"http://pages.localhost/%g1%%31", "%g1%1", "/%g1%1"},
                      NameCase{"http://pages.localhost/a%3Fb", "a?b", "/a?b"},
                      NameCase{"http://pages.localhost/a%23b", "a#b", "/a#b"},
                      NameCase{"http://pages.localhost:1/a", "index.html", "/index.html"},
                      NameCase{"http://pages.localhostx/a", "index.html", "/index.html"},
                      NameCase{"https://pages.localhost/a", "index.html", "/index.html"},
                      NameCase{"", "index.html", "/index.html"}));

// body is the served bytes, name is the requested name, and type is the Content-Type expected for
// them.
struct TypeCase {
  std::string body;
  std::string name;
  std::string type;
};

class ContentType : public ::testing::TestWithParam<TypeCase> {};

// The rows expect a known signature (PNG, JPEG or GIF) or an HTML start to win over the extension,
// except that ".svg" names go straight to image/svg+xml.
TEST_P(ContentType, SignatureFirstThenExtension) {
  const TypeCase& c = GetParam();
  std::vector<std::uint8_t> body(c.body.begin(), c.body.end());
  EXPECT_EQ(content_type_for(body, c.name), c.type);
}

const std::string png_signature = "\x89PNG\r\n\x1A\n....";

// HTML is recognised after leading whitespace and only with a complete tag name, so "<htmlx>" and
// a bare "<html" fall through to the extension. "a.CSS" gets the default text/html, so extensions
// match case-sensitively. The same default covers no extension, ".txt", ".png" without its
// signature, and a dot that appears only in a directory. An empty body still takes its type from
// ".js".
INSTANTIATE_TEST_SUITE_P(
    Table, ContentType,
    ::testing::Values(
        TypeCase{png_signature, "image.png", "image/png"}, TypeCase{png_signature, "notes.txt", "image/png"},
        TypeCase{png_signature, "icon.svg", "image/svg+xml"},  // ".svg" skips the signature
        TypeCase{"plain", "image.png", "text/html"},           // "png" has no type of its own
        TypeCase{"<!DOCTYPE html><p>", "page", "text/html"},
        TypeCase{" \t\r\n\f<!doctype HTML>", "style.css", "text/html"},
        TypeCase{"<html lang=en>", "app.js", "text/html"}, TypeCase{"<HEAD>", "a.css", "text/html"},
        TypeCase{"<!-- c -->", "a.css", "text/html"}, TypeCase{"<htmlx>", "a.css", "text/css"},
        TypeCase{"<html", "a.css", "text/css"}, TypeCase{"x<html>", "a.js", "text/javascript"},
        TypeCase{"<!-- c --><svg/>", "icon.svg", "image/svg+xml"}, TypeCase{"body{}", "a.css", "text/css"},
        TypeCase{"x()", "a.js", "text/javascript"}, TypeCase{"x", "a.html", "text/html"},
        TypeCase{"x", "a.HTML", "text/html"}, TypeCase{"x", "a.CSS", "text/html"},
        TypeCase{"x", "noextension", "text/html"}, TypeCase{"x", "dir.d/file", "text/html"},
        TypeCase{"", "a.js", "text/javascript"}, TypeCase{"\xFF\xD8\xFF\xE0", "photo", "image/jpeg"},
        TypeCase{"GIF89a..", "anim.js", "image/gif"}));

}  // namespace
