// The table built from the product's front-end folder, served under the
// configured policy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/assets/embedded_assets.h"
#include "config/policy/configured_policy.h"
#include "platform/assets/page_server.h"
#include "tests/assets/support.h"

namespace {

using platform::assets::PolicySettings;
using platform::assets::Response;
using namespace assets_test;

// The same origin is passed as both the serving origin and the view origin in serve, so the
// Access-Control-Allow-Origin check in the query test compares against this value.
constexpr std::string_view origin = "http://pellux.localhost";
// Every entry key begins with "/", so appending a key to this folder path gives the file on disk,
// as in dist_dir + "/titlebar.html".
const std::string dist_dir = DIST_DIR;

// Built once on first use as a function-local static, so every test shares one source over the
// embedded table.
const platform::assets::AssetSource& real_source() {
  static const auto source = platform::assets::make_embedded_asset_source(config::embedded_assets());
  return *source;
}

// Does a linear scan over the entries. Tests use it to skip, rather than fail, when the front-end
// folder has no such page.
bool packaged(std::string_view key) {
  for (const auto& entry : real_source().entries()) {
    if (entry.key == key) return true;
  }
  return false;
}

Response serve(std::string_view path) {
  // The configured policy is copied once into a static, with the second member left empty, because
  // serve is handed its address and it must stay valid across calls.
  static const PolicySettings policy{std::string(config::configured_policy()), {}};
  return platform::assets::serve(real_source(), std::string(origin) + std::string(path),
                                 {origin, origin, &policy});
}

// Decodes each packaged entry through lookup and compares it with the file under the same key on
// disk, so any entry whose bytes differ from its file fails here.
TEST(RealTable, EveryFileOfTheFolderIsPackagedAndDecodesToItsBytes) {
  for (const auto& entry : real_source().entries()) {
    auto bytes = real_source().lookup(entry.key);
    ASSERT_TRUE(bytes) << entry.key;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), read_file(dist_dir + std::string(entry.key)))
        << entry.key;
  }
}

TEST(RealTable, TheTitleBarHashIsTheHashOfItsScriptAsServed) {
  if (!packaged("/titlebar.html")) GTEST_SKIP() << "no titlebar.html in the front-end folder";
  Response response = serve("/titlebar.html");
  ASSERT_EQ(response.status, 200);
  std::string script = first_script(body_text(response));
  ASSERT_FALSE(script.empty());

  // The title bar lists exactly one hash source, and it must match a hash computed here
  // independently over the script text as actually served.
  std::vector<platform::assets::HashSource> listed = real_source().hash_sources("/titlebar.html");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].text, sha256_hash_source(script));
  // 53 is "'sha256-" (8 characters), plus 44 base64 characters for 32 digest bytes, plus the
  // closing quote: 8 + 44 + 1.
  EXPECT_EQ(listed[0].text.size(), 53u);

  // The served script-src must be the configured list with that one hash appended at the end, and
  // the listed directives must stay exactly as configured.
  Directives configured = parse_header(config::configured_policy());
  Directives served = parse_header(*response.header("Content-Security-Policy"));
  std::vector<std::string> script_src = configured["script-src"];
  script_src.push_back(sha256_hash_source(script));
  EXPECT_EQ(served["script-src"], script_src);
  for (const char* unchanged : {"default-src", "font-src", "img-src", "connect-src", "frame-src"}) {
    EXPECT_EQ(served[unchanged], configured[unchanged]) << unchanged;
  }
}

TEST(RealTable, EachPagesStyleNonceIsTheOneInItsHeader) {
  // Each missing page is skipped on its own, so the loop checks whichever of the two pages are
  // packaged.
  for (std::string_view key : {"/titlebar.html", "/splash.html"}) {
    if (!packaged(key)) continue;
    Response response = serve(key);
    Directives served = parse_header(*response.header("Content-Security-Policy"));
    std::vector<std::string> nonces = nonces_of(served["style-src"]);
    ASSERT_EQ(nonces.size(), 1u) << key;
    // The nonce must be the last style-src source, and the page's placeholder must have been
    // replaced by that same number.
    EXPECT_EQ(served["style-src"].back(), "'nonce-" + nonces[0] + "'") << key;
    EXPECT_NE(body_text(response).find("<style nonce=\"" + nonces[0] + "\">"), std::string::npos) << key;
    EXPECT_EQ(body_text(response).find("__STYLE_NONCE_PLACEHOLDER__"), std::string::npos) << key;
  }
}

TEST(RealTable, TheSplashPageKeepsTheConfiguredScriptSrc) {
  if (!packaged("/splash.html")) GTEST_SKIP() << "no splash.html in the front-end folder";
  // The splash page lists no hash sources, so its script-src must come out equal to the configured
  // one.
  EXPECT_TRUE(real_source().hash_sources("/splash.html").empty());
  Directives served = parse_header(*serve("/splash.html").header("Content-Security-Policy"));
  EXPECT_EQ(served["script-src"], parse_header(config::configured_policy())["script-src"]);
}

TEST(RealTable, TheImageIsServedAsPngByteForByteWithoutPolicy) {
  if (!packaged("/pellux.png")) GTEST_SKIP() << "no pellux.png in the front-end folder";
  // "%2E" is an escaped ".", so this also checks that the name is decoded before lookup. No policy
  // header is expected for a non-HTML file.
  Response response = serve("/pellux%2Epng");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), "image/png");
  EXPECT_FALSE(response.header("Content-Security-Policy"));
  EXPECT_EQ(body_text(response), read_file(dist_dir + "/pellux.png"));
}

TEST(RealTable, TheTitleBarPageIsFoundThroughQueriesSlashesAndTheHtmlStep) {
  if (!packaged("/titlebar.html")) GTEST_SKIP() << "no titlebar.html in the front-end folder";
  // The query and fragment are dropped, one trailing "/" is removed, and "/titlebar" reaches the
  // page through the added ".html" step.
  for (std::string_view path : {"/titlebar.html?x=1#top", "/titlebar.html/", "/titlebar"}) {
    Response response = serve(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.header("Content-Type"), "text/html") << path;
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), origin) << path;
    ASSERT_TRUE(response.header("Content-Security-Policy")) << path;
    EXPECT_EQ(parse_header(*response.header("Content-Security-Policy"))["script-src"].back(),
              real_source().hash_sources("/titlebar.html").at(0).text)
        << path;
  }
}

TEST(RealTable, TheBareOriginAndWrongCaseAreMisses) {
  // An empty path asks for index.html, and without a root index the miss answers 500 with the
  // decoded name. Lookup is case-sensitive, so "/Splash.html" misses too.
  EXPECT_EQ(body_text(serve("")), "asset not found: index.html");
  EXPECT_EQ(serve("").status, 500);
  EXPECT_EQ(body_text(serve("/Splash.html")), "asset not found: Splash.html");
}

}  // namespace
