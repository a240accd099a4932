// The names of parse failures are shown to users, so each one is pinned here.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/url/url.h"

namespace platform::url {
namespace {

// input is the raw text handed to parse with no base; name is the exact failure text expected.
struct FailureCase {
  const char* input;
  const char* name;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class FailureNameTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureNameTest, NamesTheFault) {
  const ParseResult result = parse(GetParam().input);
  // The message holding href is built only when the assertion fails, so std::get<Url> runs only
  // when the result really is a Url, and it shows what a wrongly accepted input became.
  ASSERT_TRUE(std::holds_alternative<ParseFailure>(result)) << std::get<Url>(result).href();
  EXPECT_EQ(std::get<ParseFailure>(result).name, GetParam().name);
}

// Without a scheme any text, even empty, is relative and needs a base. Port failures cover out of
// range, past 64 bits and a non-digit. A percent-encoded host that maps to nothing reports an
// empty host, and in a non-special scheme a space is an invalid host character rather than a
// domain one.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureNameTest,
    ::testing::Values(
        FailureCase{"example.com/app", "relative URL without a base"},
        FailureCase{"/app", "relative URL without a base"}, FailureCase{"", "relative URL without a base"},
        FailureCase{"https://", "empty host"}, FailureCase{"https://user@/app", "empty host"},
        FailureCase{"https://:443/app", "empty host"},
        FailureCase{"https://example.com:65536/", "invalid port number"},
        FailureCase{"https://example.com:99999999999999999999/", "invalid port number"},
        FailureCase{"https://example.com:8o/", "invalid port number"},
        FailureCase{"https://exa mple.com/", "invalid domain character"},
        FailureCase{"https://exa%25mple.com/", "invalid domain character"},
        FailureCase{"https://1.2.3.256/", "invalid IPv4 address"},
        FailureCase{"https://1.2.3.4.5/", "invalid IPv4 address"},
        FailureCase{"https://0x100000000/", "invalid IPv4 address"},
        FailureCase{"https://0x10000000000000001/", "invalid IPv4 address"},  // wraps to 1 in 64 bits
        FailureCase{"https://[::1/", "invalid IPv6 address"},
        FailureCase{"https://[1::2::3]/", "invalid IPv6 address"},
        FailureCase{"https://[::1.2.3]/", "invalid IPv6 address"},
        FailureCase{"https://[::1.02.3.4]/", "invalid IPv6 address"},  // leading zero
        FailureCase{"https://a\xE2\x80\x8D"
                    "b.com/",
                    "invalid international domain name"},
        FailureCase{"https://xn--a.com/", "invalid international domain name"},
        FailureCase{"https://%C2%AD/", "empty host"}, FailureCase{"sc://a b/", "invalid host character"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return "Case" + std::to_string(param.index); });

TEST(FailureName, RelativeReferenceAgainstOpaqueBase) {
  // The mailto address has an opaque path, so a relative reference has nothing to resolve against.
  const ParseResult base = parse("mailto:someone@example.com");
  ASSERT_TRUE(std::holds_alternative<Url>(base));
  const ParseResult result = parse("other", &std::get<Url>(base));
  ASSERT_TRUE(std::holds_alternative<ParseFailure>(result));
  EXPECT_EQ(std::get<ParseFailure>(result).name, "relative URL with an opaque base");
}

}  // namespace
}  // namespace platform::url
