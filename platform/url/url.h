#pragma once
// WHATWG URL Standard parser: absolute and relative-with-base parsing,
// special schemes, domain to ASCII (UTS 46 via ICU), IPv4/IPv6 hosts,
// ports, percent-encoding and dot segments.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::url {

class Url {
 public:
  // Serialized components as the standard's API exposes them.
  const std::string& href() const { return href_; }
  std::string scheme() const;  // without ':' ("https")
  std::string username() const;
  std::string password() const;
  std::string host() const;                   // serialized host, without port ("" if none)
  std::optional<std::uint16_t> port() const;  // none when absent or default
  std::string pathname() const;
  std::string search() const;  // with '?' unless empty
  std::string hash() const;    // with '#' unless empty
  std::string origin() const;  // ASCII serialization, "null" for opaque origins
  bool is_special() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend struct UrlBuilder;  // the parser's access
  std::string href_;
  std::string scheme_, username_, password_;
  std::optional<std::string> host_;  // serialized; none for URLs without an authority
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_;  // segments, unless the path is opaque
  std::string opaque_path_;
  std::optional<std::string> query_, fragment_;
  bool has_opaque_path_ = false;
};

// Why parsing failed, named after the standard's validation errors
// ("empty host", "invalid port number", "invalid domain character",
// "relative URL without a base", ...).
struct ParseFailure {
  std::string name;
};

using ParseResult = std::variant<Url, ParseFailure>;

ParseResult parse(std::string_view input, const Url* base = nullptr);

// UTS 46 ToASCII as the URL Standard's "domain to ASCII" (beStrict = false).
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace platform::url
