// Behaviour the shared web-platform-tests data does not reach: byte input that
// is not UTF-8, the public domain_to_ascii, the accessors the shell reads, and
// inputs long enough to expose per-character copying.

#include <gtest/gtest.h>

#include <string>

#include "platform/url/url.h"

namespace platform::url {
namespace {

// Records a non-fatal failure carrying the failure's name and returns a default Url, so one bad
// parse shows its reason and the test still runs its remaining checks.
Url parsed(const ParseResult& result) {
  if (const auto* failure = std::get_if<ParseFailure>(&result)) {
    ADD_FAILURE() << failure->name;
    return {};
  }
  return std::get<Url>(result);
}

TEST(UrlParse, AbsoluteHttpsAddressExposesItsComponents) {
  // Scheme and host are lower-cased, and port 443 is dropped as the https default, which is why
  // port() is empty and origin carries no port.
  const Url url = parsed(parse("HTTPS://App.Example.COM:443/app?x=1#top"));
  EXPECT_EQ(url.href(), "https://app.example.com/app?x=1#top");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.host(), "app.example.com");
  EXPECT_EQ(url.port(), std::nullopt);
  EXPECT_EQ(url.pathname(), "/app");
  EXPECT_EQ(url.search(), "?x=1");
  EXPECT_EQ(url.hash(), "#top");
  EXPECT_EQ(url.origin(), "https://app.example.com");
  EXPECT_TRUE(url.is_special());
}

TEST(UrlParse, NonDefaultPortIsKeptInPortAndOrigin) {
  // 8080 is not the http default, so it survives into both port() and origin.
  const Url url = parsed(parse("http://example.com:8080/"));
  EXPECT_EQ(url.port(), 8080);
  EXPECT_EQ(url.origin(), "http://example.com:8080");
}

TEST(UrlParse, EqualityComparesSerializations) {
  // The single-dot segment is removed and the host lower-cased, so both serialise alike. A
  // trailing slash makes a different path and so an unequal Url.
  EXPECT_EQ(parsed(parse("https://EXAMPLE.com/a/./b")), parsed(parse("https://example.com/a/b")));
  EXPECT_FALSE(parsed(parse("https://example.com/a")) == parsed(parse("https://example.com/a/")));
}

struct Utf8Case {
  const char* path;
  const char* encoded;
};

class IllFormedUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

// Prints the expected encoded form, since the raw path is bytes that are not valid UTF-8.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << '"' << c.encoded << '"'; }

// One U+FFFD (%EF%BF%BD) per maximal ill-formed subsequence, as a UTF-8 decoder makes it.
TEST_P(IllFormedUtf8Test, BecomesReplacementCharacters) {
  // The bytes go straight into the path after the host, so pathname() is the leading slash plus
  // the encoded expectation.
  EXPECT_EQ(parsed(parse(std::string("https://example.com/") + GetParam().path)).pathname(),
            std::string("/") + GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IllFormedUtf8Test,
    ::testing::Values(Utf8Case{"\xFF", "%EF%BF%BD"},  // never a lead byte
                      Utf8Case{"\x80"
                               "a",
                               "%EF%BF%BDa"},                                   // stray continuation
                      Utf8Case{"\xC3", "%EF%BF%BD"},                            // truncated at the end
                      Utf8Case{"\xE2\x82/a", "%EF%BF%BD/a"},                    // truncated before '/'
                      Utf8Case{"\xC0\xAF", "%EF%BF%BD%EF%BF%BD"},               // overlong
                      Utf8Case{"\xED\xA0\x80", "%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // surrogate
                      Utf8Case{"\xF4\x90\x80\x80", "%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // > U+10FFFF
                      Utf8Case{"\xF0\x9F\x98\x80", "%F0%9F%98%80"}),  // well formed stays
    [](const ::testing::TestParamInfo<Utf8Case>& param) { return "Case" + std::to_string(param.index); });

// The same replacement applies in query and fragment: a lone lead byte and a truncated sequence
// each become one replacement character.
TEST(UrlParse, IllFormedUtf8InQueryAndFragment) {
  EXPECT_EQ(parsed(parse("https://example.com/?\xC3#\xE2\x82")).href(),
            "https://example.com/?%EF%BF%BD#%EF%BF%BD");
}

// In the host the bad byte is not replaced; the whole parse fails instead.
TEST(UrlParse, IllFormedUtf8InHostFails) {
  EXPECT_TRUE(
      std::holds_alternative<ParseFailure>(parse("https://ex\xFF"
                                                 "ample.com/")));
}

TEST(UrlParse, SpaceBeforeQueryOrFragmentOfOpaquePathIsEncoded) {
  // Only a space directly before ? or # is encoded; the space inside the opaque path stays as it
  // is.
  EXPECT_EQ(parsed(parse("sc:a b #c")).href(), "sc:a b%20#c");
  EXPECT_EQ(parsed(parse("sc:a ?q")).pathname(), "a%20");
}

TEST(UrlParse, LongInputsParseCompletely) {
  std::string path;
  // 200000 copies of seg/../ make a path of 1.4 million characters in which each segment is
  // cancelled by the .. after it, leaving /end.
  for (int i = 0; i < 200000; ++i) path += "seg/../";
  const Url dots = parsed(parse("https://example.com/" + path + "end"));
  EXPECT_EQ(dots.pathname(), "/end");

  const std::string userinfo(300000, 'u');
  const Url user = parsed(parse("https://" + userinfo + "@example.com/"));
  EXPECT_EQ(user.username().size(), userinfo.size());

  const std::string label(300000, 'a');
  // The host is the 300000-letter label plus .com, four more characters.
  EXPECT_EQ(parsed(parse("https://" + label + ".com/")).host().size(), label.size() + 4);
}

struct RelativeCase {
  const char* input;
  const char* base;
  const char* href;
};

class DriveLetterTest : public ::testing::TestWithParam<RelativeCase> {};

void PrintTo(const RelativeCase& c, std::ostream* os) {
  *os << '"' << c.input << "\" against \"" << c.base << '"';
}

// ".." never climbs above a Windows drive letter at the start of a file path.
TEST_P(DriveLetterTest, DotDotKeepsTheDrive) {
  const Url base = parsed(parse(GetParam().base));
  // The base is parsed on its own first, then passed by pointer so the input resolves against it.
  EXPECT_EQ(parsed(parse(GetParam().input, &base)).href(), GetParam().href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DriveLetterTest,
    ::testing::Values(RelativeCase{"file:///C:/..", "about:blank", "file:///C:/"},
                      RelativeCase{"file:///C:/a/../../b", "about:blank", "file:///C:/b"},
                      RelativeCase{"file:///c|/x/%2e%2E/../y", "about:blank", "file:///c:/y"},
                      RelativeCase{"../../../x", "file:///C:/dir/file", "file:///C:/x"},
                      RelativeCase{"/..", "file:///D:/dir/", "file:///D:/"},
                      RelativeCase{"file:///ab:/../x", "about:blank", "file:///x"}),  // not a drive
    [](const ::testing::TestParamInfo<RelativeCase>& param) { return "Case" + std::to_string(param.index); });

TEST(FileUrl, LocalhostIsTheEmptyHost) {
  // Only the exact label localhost, in any case, becomes the empty host; a longer name that begins
  // with it is kept.
  EXPECT_EQ(parsed(parse("file://LocalHost/etc/hosts")).href(), "file:///etc/hosts");
  EXPECT_EQ(parsed(parse("file://localhost.example/x")).host(), "localhost.example");
}

struct DomainCase {
  const char* input;
  std::optional<std::string> ascii;
};

class DomainToAsciiTest : public ::testing::TestWithParam<DomainCase> {};

void PrintTo(const DomainCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// An empty optional means domain_to_ascii rejected the input.
TEST_P(DomainToAsciiTest, MapsOrRejects) { EXPECT_EQ(domain_to_ascii(GetParam().input), GetParam().ascii); }

INSTANTIATE_TEST_SUITE_P(
    Table, DomainToAsciiTest,
    ::testing::Values(DomainCase{"Example.COM", "example.com"},
                      DomainCase{"B\xC3\xBC"
                                 "cher.example",
                                 "xn--bcher-kva.example"},
                      DomainCase{"fa\xC3\x9F.de", "xn--fa-hia.de"},  // nontransitional: ß stays
                      DomainCase{"XN--BCHER-KVA.example", "xn--bcher-kva.example"},
                      DomainCase{"ab--c", "ab--c"}, DomainCase{"-x.", "-x."},  // hyphen rules off
                      DomainCase{"under_score", "under_score"},                // STD3 rules off
                      DomainCase{"xn--a", std::nullopt}, DomainCase{"exa mple", std::nullopt},
                      DomainCase{"100%", std::nullopt}, DomainCase{"", std::nullopt},
                      DomainCase{"\xC2\xAD", std::nullopt}),  // maps to nothing
    [](const ::testing::TestParamInfo<DomainCase>& param) { return "Case" + std::to_string(param.index); });

}  // namespace
}  // namespace platform::url
