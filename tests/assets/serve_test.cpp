// The page server over a small fixture table compiled by the real build step.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/assets/page_server.h"
#include "platform/assets/utf8.h"
#include "tests/assets/support.h"

namespace assets_fixture {
// Supplies the compiled fixture table. fixture_source wraps it, and HandMadeTable reads its raw
// streams.
platform::assets::EmbeddedAssets fixture_assets();
}

namespace {

using platform::assets::AssetEntry;
using platform::assets::EmbeddedAssets;
using platform::assets::PolicySettings;
using platform::assets::Response;
using platform::assets::ServeOptions;
using namespace assets_test;

// The serving origin. The last ServeTable rows expect only URLs with exactly this scheme and host,
// and no port, to reach the table.
constexpr std::string_view origin = "http://pages.localhost";
// Differs from the serving origin, so the tests can tell that Access-Control-Allow-Origin carries
// the view origin and not the page's own origin.
constexpr std::string_view view_origin = "https://remote.example:8443";
const std::string fixture_dir = FIXTURE_DIR;

// A static, so that serve_url's default argument can take its address for the whole run.
const PolicySettings& test_policy() {
  static const PolicySettings policy{
      "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self'", {}};
  return policy;
}

// Passing nullptr as the policy serves pages unchanged and with no policy header.
Response serve_url(const platform::assets::AssetSource& source, std::string_view url,
                   const PolicySettings* policy = &test_policy()) {
  return platform::assets::serve(source, url, ServeOptions{origin, view_origin, policy});
}

// Built once and shared by all tests and threads; the concurrency test depends on one source
// answering many callers.
const platform::assets::AssetSource& fixture_source() {
  static const auto source = platform::assets::make_embedded_asset_source(assets_fixture::fixture_assets());
  return *source;
}

Response serve_path(std::string_view path) {
  return serve_url(fixture_source(), std::string(origin) + std::string(path));
}

// The served page with every nonce put back as the placeholder it replaced.
std::string without_nonces(const Response& response) {
  std::string page = body_text(response);
  Directives directives = parse_header(*response.header("Content-Security-Policy"));
  // Nonces are restored in header order, each at its first remaining match in the page, which
  // relies on the header listing them in page order. A missing nonce returns a message that can
  // never equal a file, so the comparison fails with a readable diff.
  for (const std::string& nonce : nonces_of(directives["style-src"])) {
    std::size_t at = page.find(nonce);
    if (at == std::string::npos) return "nonce " + nonce + " missing from the page";
    page.replace(at, nonce.size(), "__STYLE_NONCE_PLACEHOLDER__");
  }
  return page;
}

struct ServeCase {
  std::string request;  // a full URL when it starts with "http", else the text after the origin
  int status;
  std::string file;  // fixture file expected in the body (status 200), else the error body
  std::string content_type;
  // True for pages served with a policy. This also fixes the header count at three instead of two.
  bool policy_header;
};

class ServeTable : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeTable, AnswersWithTheRightFileStatusAndHeaders) {
  const ServeCase& c = GetParam();
  // Rows starting with "http" carry whole URLs to test foreign origins; every other row is
  // appended to the serving origin.
  std::string url = c.request.starts_with("http") ? c.request : std::string(origin) + c.request;
  Response response = serve_url(fixture_source(), url);

  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(response.header("Access-Control-Allow-Origin"), view_origin);
  EXPECT_EQ(response.header("Content-Type"), c.content_type);
  EXPECT_EQ(response.header("Content-Security-Policy").has_value(), c.policy_header);
  // Only the CORS header, Content-Type and, for pages, the policy header may appear, so any extra
  // header fails the row.
  EXPECT_EQ(response.headers.size(), c.policy_header ? 3u : 2u) << "no other header";
  // Error rows compare the body text, policy pages are compared after their nonces are undone, and
  // other files are compared byte for byte.
  if (c.status != 200) {
    EXPECT_EQ(body_text(response), c.file);
  } else if (c.policy_header) {
    EXPECT_EQ(without_nonces(response), read_file(fixture_dir + "/" + c.file));
  } else {
    EXPECT_EQ(body_text(response), read_file(fixture_dir + "/" + c.file));
  }
}

// "#top?x=1" shows that a fragment placed before the query still cuts the path. "%69" decodes to
// "i", and "%5C" decodes to a backslash, which acts as a separator. The ".." rows miss because the
// key keeps ".." segments: "/%2e%2e/page.html" decodes to "../page.html". A host in different case
// counts as foreign.
INSTANTIATE_TEST_SUITE_P(
    Fixture, ServeTable,
    ::testing::Values(
        ServeCase{"/page.html", 200, "page.html", "text/html", true},
        ServeCase{"/page.html?x=1#top", 200, "page.html", "text/html", true},
        ServeCase{"/page.html#top?x=1", 200, "page.html", "text/html", true},
        ServeCase{"/page.html/", 200, "page.html", "text/html", true},
        ServeCase{"/page", 200, "page.html", "text/html", true},  // the ".html" step
        ServeCase{"/page?x=/y", 200, "page.html", "text/html", true},
        ServeCase{"/image%2Epng", 200, "image.png", "image/png", false},
        ServeCase{"/image.png?download=1", 200, "image.png", "image/png", false},
        ServeCase{"/%69mage.png", 200, "image.png", "image/png", false},
        ServeCase{"/docs", 200, "docs/index.html", "text/html", true},  // the "/index.html" step
        ServeCase{"/docs/", 200, "docs/index.html", "text/html", true},
        ServeCase{"/./docs//index.html", 200, "docs/index.html", "text/html", true},
        ServeCase{"/docs\\index.html", 200, "docs/index.html", "text/html", true},
        ServeCase{"/docs%5Cindex.html", 200, "docs/index.html", "text/html", true},
        ServeCase{"/docs%2Findex.html", 200, "docs/index.html", "text/html", true},
        ServeCase{"/style.css", 200, "style.css", "text/css", false},
        ServeCase{"/app.js", 200, "app.js", "text/javascript", false},
        ServeCase{"/icon.svg", 200, "icon.svg", "image/svg+xml", false},  // no sniffing for ".svg"
        ServeCase{"/notes.txt", 200, "notes.txt", "text/html", false},    // no type of its own
        ServeCase{"", 500, "asset not found: index.html", "text/plain", false},
        ServeCase{"/", 500, "asset not found: index.html", "text/plain", false},
        ServeCase{"?x=1", 500, "asset not found: index.html", "text/plain", false},
        ServeCase{"/Page.html", 500, "asset not found: Page.html", "text/plain", false},
        ServeCase{"/PAGE", 500, "asset not found: PAGE", "text/plain", false},
        ServeCase{"/docs/../page.html", 500, "asset not found: docs/../page.html", "text/plain", false},
        ServeCase{"/%2e%2e/page.html", 500, "asset not found: ../page.html", "text/plain", false},
        ServeCase{"/page.html//", 200, "page.html", "text/html", true},  // the empty segment goes
        ServeCase{"http://pages.localhost:8080/page.html", 500, "asset not found: index.html", "text/plain",
                  false},
        ServeCase{"http://pages.localhost.evil/page.html", 500, "asset not found: index.html", "text/plain",
                  false},
        ServeCase{"https://remote.example/page.html", 500, "asset not found: index.html", "text/plain",
                  false},
        ServeCase{"http://PAGES.localhost/page.html", 500, "asset not found: index.html", "text/plain",
                  false}));

// Each serving draws fresh nonces, so both bodies and headers differ, yet the two pages are equal
// once the nonces are restored.
TEST(Serve, TwoServingsOfAPageDifferOnlyInTheirNonces) {
  Response first = serve_path("/page.html");
  Response second = serve_path("/page.html");
  EXPECT_EQ(without_nonces(first), without_nonces(second));
  EXPECT_NE(body_text(first), body_text(second));
  EXPECT_NE(first.header("Content-Security-Policy"), second.header("Content-Security-Policy"));
}

// The fixture page has the placeholder twice, once in a style tag and once in paragraph text. Each
// copy gets its own nonce, and the header lists both after 'self' in page order.
TEST(Serve, TheNoncesInThePageAreTheNonceSourcesOfItsHeader) {
  Response response = serve_path("/page.html");
  Directives directives = parse_header(*response.header("Content-Security-Policy"));
  std::vector<std::string> nonces = nonces_of(directives["style-src"]);
  ASSERT_EQ(nonces.size(), 2u) << "the page carries the style placeholder twice";
  EXPECT_NE(nonces[0], nonces[1]);
  std::string page = body_text(response);
  EXPECT_NE(page.find("<style nonce=\"" + nonces[0] + "\">"), std::string::npos);
  EXPECT_NE(page.find("<p>" + nonces[1] + "</p>"), std::string::npos);
  EXPECT_EQ(page.find("__STYLE_NONCE_PLACEHOLDER__"), std::string::npos);
  EXPECT_EQ(directives["style-src"],
            (std::vector<std::string>{"'self'", "'nonce-" + nonces[0] + "'", "'nonce-" + nonces[1] + "'"}));
}

// Eight threads each make 200 page requests and 200 image requests against the shared source. Each
// counts mismatches in its own slot, so wrong stays all zeros only if no response came back mixed
// or cut short.
TEST(Serve, ConcurrentRequestsEachGetTheirOwnCompleteResponse) {
  const std::string page = read_file(fixture_dir + "/page.html");
  const std::string image = read_file(fixture_dir + "/image.png");
  std::vector<std::thread> workers;
  std::vector<int> wrong(8, 0);
  for (std::size_t w = 0; w < wrong.size(); ++w) {
    // w is captured by value so each thread keeps its own slot index while the loop goes on.
    workers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) {
        if (without_nonces(serve_path("/page")) != page) ++wrong[w];
        if (body_text(serve_path("/image.png")) != image) ++wrong[w];
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong, std::vector<int>(wrong.size(), 0));
}

// The hash is appended after the configured 'self' and 'unsafe-inline', and it is computed here
// over the script text exactly as served.
TEST(Serve, TheListedHashIsTheHashOfTheScriptAsServed) {
  Response response = serve_path("/page.html");
  std::string script = first_script(body_text(response));
  ASSERT_EQ(script, "document.title += \" > ready\";");
  Directives directives = parse_header(*response.header("Content-Security-Policy"));
  EXPECT_EQ(directives["script-src"],
            (std::vector<std::string>{"'self'", "'unsafe-inline'", sha256_hash_source(script)}));
}

// "/docs" serves docs/index.html through the "/index.html" step. That page has no hash sources, so
// script-src stays as configured, but its style placeholder still gets one nonce.
TEST(Serve, AFallbackPageIsRewrittenWithItsOwnHashList) {
  Response response = serve_path("/docs");
  Directives directives = parse_header(*response.header("Content-Security-Policy"));
  EXPECT_EQ(directives["script-src"], (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(nonces_of(directives["style-src"]).size(), 1u);
}

// The expected line shows each invalid sequence in the fixture page turned into U+FFFD, while
// valid text such as the euro sign comes through unchanged.
TEST(Serve, InvalidUtf8InAPageBecomesReplacementCharacters) {
  Response response = serve_path("/broken-text.html");
  ASSERT_EQ(response.status, 200);
  std::string page = without_nonces(response);
  EXPECT_NE(page.find("<p>caf\uFFFD \uFFFD \uFFFD\uFFFD\uFFFD ok \u20AC</p>"), std::string::npos) << page;
}

TEST(Serve, WithoutAPolicyAPageKeepsItsPlaceholdersAndGetsNoPolicyHeader) {
  // With a null policy the placeholder stays in place literally, so the body must equal the file
  // exactly.
  Response response = serve_url(fixture_source(), std::string(origin) + "/page.html", nullptr);
  EXPECT_EQ(response.status, 200);
  EXPECT_FALSE(response.header("Content-Security-Policy"));
  EXPECT_EQ(body_text(response), read_file(fixture_dir + "/page.html"));
}

// Tables assembled from the fixture's streams, to place damaged or extra entries.
class HandMadeTable : public ::testing::Test {
 protected:
  // Returns the raw compressed stream of a fixture entry. An unknown key records a test failure
  // and returns an empty span.
  static std::span<const std::uint8_t> stream_of(std::string_view key) {
    for (const AssetEntry& entry : assets_fixture::fixture_assets().entries) {
      if (entry.key == key) return entry.brotli;
    }
    ADD_FAILURE() << "no fixture entry " << key;
    return {};
  }

  // Entries are sorted by key, so tests may list rows in any order. Each vector is stored in
  // tables_ so it lives as long as the fixture, because the returned source is built over that
  // stored vector.
  std::unique_ptr<platform::assets::AssetSource> source_of(std::vector<AssetEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    tables_.push_back(std::move(entries));
    return platform::assets::make_embedded_asset_source(EmbeddedAssets{tables_.back(), {}, {}});
  }

  // Moving an inner vector keeps its buffer, so earlier tables stay valid.
  std::vector<std::vector<AssetEntry>> tables_;
};

// Five damaged streams: one byte short, half length, one extra byte, four 0xFF bytes, and empty.
// Each must make lookup fail, so the page is a miss; when a root index exists, the extensionless
// "/page" then falls back to that index.
TEST_F(HandMadeTable, ADamagedStreamIsAMissAtItsStep) {
  std::span<const std::uint8_t> page = stream_of("/page.html");
  std::vector<std::uint8_t> with_trailing_byte(page.begin(), page.end());
  with_trailing_byte.push_back(0);
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {page.begin(), page.end() - 1},  // truncated
      {page.begin(), page.begin() + static_cast<std::ptrdiff_t>(page.size() / 2)},
      with_trailing_byte,
      {0xFF, 0xFF, 0xFF, 0xFF},
      {},
  };
  for (const auto& stream : damaged) {
    auto without_index = source_of({{"/page.html", stream}});
    // Without a root index, the miss answers 500 and still carries the CORS header.
    Response miss = serve_url(*without_index, std::string(origin) + "/page.html");
    EXPECT_EQ(miss.status, 500);
    EXPECT_EQ(body_text(miss), "asset not found: page.html");
    EXPECT_EQ(miss.header("Access-Control-Allow-Origin"), view_origin);

    auto with_index = source_of({{"/page.html", stream}, {"/index.html", stream_of("/docs/index.html")}});
    EXPECT_FALSE(with_index->lookup("/page.html"));
    Response fallback = serve_url(*with_index, std::string(origin) + "/page");
    EXPECT_EQ(fallback.status, 200);
    EXPECT_EQ(without_nonces(fallback), read_file(fixture_dir + "/docs/index.html"));
  }
}

// With a root index.html, the empty path, "/" and any missing name, even under a missing folder,
// all receive that page as HTML under a policy.
TEST_F(HandMadeTable, TheBareOriginServesTheRootIndexWhenThereIsOne) {
  auto source =
      source_of({{"/index.html", stream_of("/docs/index.html")}, {"/image.png", stream_of("/image.png")}});
  for (std::string_view path : {"", "/", "/missing", "/missing/deeper.png"}) {
    Response response = serve_url(*source, std::string(origin) + std::string(path));
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.header("Content-Type"), "text/html") << path;
    EXPECT_TRUE(response.header("Content-Security-Policy")) << path;
  }
}

// Hostile or broken request URLs: each gets a complete answer.
class BadRequest : public ::testing::TestWithParam<std::string> {};

// Whatever the input, only 200 or 500 may come back, always with CORS and Content-Type headers.
// utf8_lossy leaving the body unchanged shows the body is already valid UTF-8.
TEST_P(BadRequest, GetsAWellFormedResponse) {
  Response response = serve_url(fixture_source(), std::string(origin) + GetParam());
  EXPECT_TRUE(response.status == 200 || response.status == 500);
  EXPECT_EQ(response.header("Access-Control-Allow-Origin"), view_origin);
  EXPECT_TRUE(response.header("Content-Type"));
  std::string body = body_text(response);
  EXPECT_EQ(platform::assets::utf8_lossy(response.body), body) << "body is valid UTF-8";
  if (response.status == 500) {
    EXPECT_TRUE(body.starts_with("asset not found: "));
    EXPECT_EQ(response.header("Content-Type"), "text/plain");
  }
}

// The rows cover very long names, runs of slashes or "%", malformed and ill-formed escapes, ".."
// paths in both separator styles, embedded NUL and CR LF, and markup in the name. The NUL row is
// built with an explicit length of 12 so the NUL and the "x" after it are kept.
INSTANTIATE_TEST_SUITE_P(
    Hostile, BadRequest,
    ::testing::Values(std::string(1, '/').append(100000, 'a'), std::string(1, '/').append(20000, '/'),
                      std::string("/%").append(30000, '%'), "/%", "/%4", "/%zz", "/%%41", "/page%", "/%C3%28",
                      "/%FF%FE", "/%E0%80%AF", "/%ED%A0%80", "/%F4%90%80%80", "/\xFF\xFE", "/caf\xE9", "/..",
                      "/../../../../etc/passwd", "/%2E%2E/%2E%2E/etc/passwd", "/..\\..\\windows",
                      "\\\\server\\share", "/%00", std::string("/page.html\0x", 12), "/%00page.html",
                      "/page.html%00.png", "/\r\n\r\nInjected: 1", "/%0D%0AInjected:%201", "/ ", "/%20",
                      "/<script>alert(1)</script>", "/?", "/#", "/.", "/./", "/%2F", "/%5C"));

TEST(BadRequestBody, EchoesTheDecodedNameWithReplacementCharacters) {
  // The miss body echoes the decoded name: "%FF" and the trailing lone byte each become U+FFFD,
  // and "%2E%2E" becomes "..".
  EXPECT_EQ(body_text(serve_path("/%FF%2E%2E\xC3")), "asset not found: \uFFFD..\uFFFD");
  // "%00" decodes to a real NUL, so the expected text is 17 characters of prefix plus the NUL,
  // given an explicit length of 18.
  EXPECT_EQ(body_text(serve_path("/%00")), std::string("asset not found: \0", 18));
}

}  // namespace
