#pragma once
// The host parser: bracketed IPv6, opaque hosts of non-special URLs, and
// domains (percent-decoded, UTS 46 mapped) that may turn out to be IPv4.

#include <string>
#include <string_view>
#include <variant>

namespace platform::url::detail {

struct HostFailure {
  const char* name;
};

// The serialized host ("example.com", "10.0.0.1", "[::1]", "%C3%B1").
using HostResult = std::variant<std::string, HostFailure>;

HostResult parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII with beStrict = false, failure names included.
HostResult domain_to_ascii_checked(std::string_view domain);

}  // namespace platform::url::detail
