#pragma once
// The HTTP/1.x text the page route reads and writes: request heads, request
// targets, and the heads it sends on. Pure functions over text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace platform::gtk::route {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::size_t max_head_bytes = 64 * 1024;

struct RequestHead {
  std::string method;
  std::string target;
  std::string version;
  Headers headers;
};

struct Authority {
  std::string host;  // lower case; IPv6 without brackets
  std::optional<std::uint16_t> port;
  std::string text;  // as it appeared
};

struct HttpTarget {
  Authority authority;
  std::string path_and_query;  // origin form, never empty
};

// The length of the head at the start of `bytes` (through its blank line),
// or nothing while the blank line has not arrived.
std::optional<std::size_t> head_length(std::string_view bytes);

Result<RequestHead> parse_request_head(std::string_view head);
Result<Authority> parse_authority(std::string_view text);
// The target of a non-CONNECT request: absolute form (http:// or ws://) or
// origin form with a Host header.
Result<HttpTarget> parse_request_target(const RequestHead& request);

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);
// Whether the client asked for the connection to end after this request.
bool wants_close(const RequestHead& request);
bool has_body(const RequestHead& request);

std::string response_head(int status, const Headers& headers, std::size_t content_length, bool close);
std::string plain_response(int status, std::string_view text);

// The head sent upstream for a forwarded request: origin-form target,
// hop-by-hop headers (and the extension's page-id header) dropped, the
// connection closing after the exchange unless it is an upgrade.
std::string upstream_request_head(const RequestHead& request, const HttpTarget& target);
// The response head as the client gets it: hop-by-hop headers dropped and
// the connection closing after it, except for interim and upgrade answers.
std::string client_response_head(std::string_view head);
// A 1xx answer other than 101, after which the final head still follows.
bool is_interim_response(std::string_view head);

}  // namespace platform::gtk::route
