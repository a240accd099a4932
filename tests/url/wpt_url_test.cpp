// Runs the web-platform-tests URL data (data/README.md) through the parser.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "platform/url/url.h"

namespace platform::url {
namespace {

using nlohmann::json;

bool is_high_surrogate(unsigned v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low_surrogate(unsigned v) { return v >= 0xDC00 && v <= 0xDFFF; }

// The data feeds lone surrogates to a JavaScript API, which turns them into
// U+FFFD before the parser sees them; the JSON reader rejects them, so they
// are replaced in the text first.
std::string replace_lone_surrogate_escapes(const std::string& text) {
  auto escape_at = [&](std::size_t i) -> std::optional<unsigned> {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    return static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    const std::optional<unsigned> unit = escape_at(i);
    if (!unit) {  // another escape: copy it whole so "\\u" stays literal
      out.append(text, i, 2);
      i += 2;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const std::optional<unsigned> next = escape_at(i + 6);
      if (next && is_low_surrogate(*next)) {
        out.append(text, i, 12);
        i += 12;
        continue;
      }
    }
    out += is_high_surrogate(*unit) || is_low_surrogate(*unit) ? "\\uFFFD" : text.substr(i, 6);
    i += 6;
  }
  return out;
}

json load_data(const std::string& name) {
  std::ifstream file(std::string(URL_TEST_DATA_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return json::parse(replace_lone_surrogate_escapes(text.str()));
}

std::string port_text(const Url& url) { return url.port() ? std::to_string(*url.port()) : ""; }

std::string host_with_port(const Url& url) {
  return url.port() ? url.host() + ":" + port_text(url) : url.host();
}

// Differences between a parse result and the expected components, empty when all agree.
std::string mismatches(const ParseResult& result, const json& expected) {
  const bool expect_failure = expected.value("failure", false);
  if (const auto* failure = std::get_if<ParseFailure>(&result)) {
    return expect_failure ? "" : "failed with \"" + failure->name + "\"";
  }
  if (expect_failure) return "parsed as " + std::get<Url>(result).href() + " instead of failing";
  const Url& url = std::get<Url>(result);
  const std::pair<const char*, std::string> actual[] = {
      {"href", url.href()},         {"protocol", url.scheme() + ":"}, {"username", url.username()},
      {"password", url.password()}, {"host", host_with_port(url)},    {"hostname", url.host()},
      {"port", port_text(url)},     {"pathname", url.pathname()},     {"search", url.search()},
      {"hash", url.hash()},         {"origin", url.origin()},
  };
  std::string out;
  for (const auto& [key, value] : actual) {
    if (expected.contains(key) && expected[key].get<std::string>() != value) {
      out += std::string(key) + ": \"" + value + "\" != \"" + expected[key].get<std::string>() + "\"; ";
    }
  }
  return out;
}

ParseResult parse_case(const json& test) {
  const std::string input = test["input"].get<std::string>();
  if (test["base"].is_null()) return parse(input);
  ParseResult base = parse(test["base"].get<std::string>());
  if (!std::holds_alternative<Url>(base)) return ParseFailure{"base did not parse"};
  return parse(input, &std::get<Url>(base));
}

// Cases known not to pass, with the reason; one that starts passing is reported too.
const std::set<std::string> kExpectedUrlFailures = {};
const std::set<std::string> kExpectedToAsciiFailures = {
    // ICU 72 (Debian 12) applies the RFC 5893 Bidi rule to every label of a
    // domain that has a right-to-left label, so the leading label "1" fails
    // rule 1; the data expects the newer UTS 46 behaviour that accepts it.
    "1.\u064A",
};

TEST(WptUrlTestData, EveryCaseParsesAsExpected) {
  const json data = load_data("wpt-urltestdata.json");
  ASSERT_TRUE(data.is_array());
  int checked = 0;
  for (const json& test : data) {
    if (!test.is_object()) continue;  // comments
    ++checked;
    const std::string input = test["input"].get<std::string>();
    const std::string base = test["base"].is_null() ? "(none)" : test["base"].get<std::string>();
    const std::string problems = mismatches(parse_case(test), test);
    if (kExpectedUrlFailures.count(input) != 0) {
      EXPECT_FALSE(problems.empty()) << "expected failure now passes: " << input;
    } else {
      EXPECT_TRUE(problems.empty()) << "input \"" << input << "\" base \"" << base << "\": " << problems;
    }
  }
  EXPECT_GT(checked, 500);
}

TEST(WptToAsciiData, EveryDomainMapsAsExpected) {
  const json data = load_data("wpt-toascii.json");
  ASSERT_TRUE(data.is_array());
  int checked = 0;
  for (const json& test : data) {
    if (!test.is_object()) continue;
    ++checked;
    const std::string input = test["input"].get<std::string>();
    json expected = {{"failure", test["output"].is_null()}};
    if (!test["output"].is_null()) {
      const std::string output = test["output"].get<std::string>();
      expected = {{"href", "https://" + output + "/x"}, {"hostname", output}, {"pathname", "/x"}};
    }
    const std::string problems = mismatches(parse("https://" + input + "/x"), expected);
    if (kExpectedToAsciiFailures.count(input) != 0) {
      EXPECT_FALSE(problems.empty()) << "expected failure now passes: " << input;
    } else {
      EXPECT_TRUE(problems.empty()) << "domain \"" << input << "\": " << problems;
    }
  }
  EXPECT_GT(checked, 30);
}

TEST(WptTestDataReader, ReplacesOnlyLoneSurrogates) {
  EXPECT_EQ(replace_lone_surrogate_escapes(R"("\uD800x\uD801\uDFFE\uDFFF\\uD800\u0041")"),
            R"("\uFFFDx\uD801\uDFFE\uFFFD\\uD800\u0041")");
}

}  // namespace
}  // namespace platform::url
