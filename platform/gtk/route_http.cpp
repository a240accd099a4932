/*
 * Parses and builds the HTTP/1.x heads that pass through the route. A request head is split into a
 * request line and header lines under strict checks, and its target's authority comes from an
 * absolute-form URL or from the Host header. Upstream request heads and client response heads are
 * rebuilt with hop-by-hop headers removed and a Connection header set, so each upstream connection
 * carries one exchange unless it upgrades. Failures come back as Result errors whose message the
 * connection layer sends in a 400. Header names and schemes are compared without regard to ASCII
 * case.
 */
#include "platform/gtk/route_http.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "platform/gtk/webext/messages.h"

namespace platform::gtk::route {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes are compared first, so the byte-wise compare covers exactly both strings.
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = g_ascii_tolower(c);
  return result;
}

// Strips only spaces and tabs, the optional whitespace around header values and list items.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_token_char(char c) {
  // The characters allowed in HTTP tokens, such as methods and header names.
  return g_ascii_isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// The comma-separated tokens of a header such as Connection, in lower case.
std::vector<std::string> list_tokens(std::string_view value) {
  // Empty items are skipped, so "Close,,keep-alive" gives "close" and "keep-alive".
  std::vector<std::string> tokens;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view item = trim(value.substr(0, comma));
    if (!item.empty()) tokens.push_back(lower(item));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return tokens;
}

std::vector<std::string> connection_tokens(const Headers& headers) {
  std::vector<std::string> tokens;
  for (const auto& [key, value] : headers) {
    // Proxy-Connection tokens count as Connection tokens.
    if (!equals_ignoring_case(key, "connection") && !equals_ignoring_case(key, "proxy-connection")) continue;
    for (std::string& token : list_tokens(value)) tokens.push_back(std::move(token));
  }
  return tokens;
}

bool contains(const std::vector<std::string>& tokens, std::string_view token) {
  return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  // At most five digits, so from_chars cannot overflow. "65536" passes this check and is then
  // refused as too large, and "0" is refused too.
  if (text.empty() || text.size() > 5 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_isdigit(c); }))
    return std::nullopt;
  unsigned value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_line_text(std::string_view line) {
  return std::none_of(line.begin(), line.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Every control character except tab, and DEL, is refused.
    return (byte < 0x20 && c != '\t') || byte == 0x7f;
  });
}

Result<Headers> parse_header_lines(std::string_view lines) {
  Headers headers;
  while (!lines.empty()) {
    const std::size_t end = lines.find("\r\n");
    const std::string_view line = lines.substr(0, end);
    // A last line without CRLF is taken whole.
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 2);
    // Empty lines are skipped, such as the blank line that ends a head.
    if (line.empty()) continue;
    if (!is_line_text(line)) return make_error("control character in a header line");
    // Obsolete line folding is refused rather than joined.
    if (line.front() == ' ' || line.front() == '\t') return make_error("folded header line");
    const std::size_t colon = line.find(':');
    // The name must be a token, so "Host : x", with a space before the colon, is malformed.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
      return make_error("malformed header line");
    // Duplicate headers are kept in order; find_header returns the first of them.
    headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return headers;
}

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

// The length includes the 4-byte terminator: for "A\r\n\r\nB" it is 5.
std::optional<std::size_t> head_length(std::string_view bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  return end + 4;
}

Result<RequestHead> parse_request_head(std::string_view head) {
  if (head.find('\0') != std::string_view::npos) return make_error("NUL in the request head");
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  if (!is_line_text(line)) return make_error("control character in the request line");
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  // The request line must hold exactly two spaces, so "GET /" and "GET / HTTP/1.1 x" are both
  // refused.
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return make_error("malformed request line");
  }
  RequestHead request;
  request.method = std::string(line.substr(0, first));
  request.target = std::string(line.substr(first + 1, second - first - 1));
  request.version = std::string(line.substr(second + 1));
  if (!is_token(request.method) || request.target.empty()) return make_error("malformed request line");
  if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
    return make_error("unsupported HTTP version");
  // Heads here come from head_length, so the request line ends in CRLF.
  Result<Headers> headers = parse_header_lines(head.substr(line_end + 2));
  if (!headers) return headers.error();
  request.headers = std::move(headers).value();
  return request;
}

Result<Authority> parse_authority(std::string_view text) {
  Authority authority;
  authority.text = std::string(text);
  std::string_view host = text;
  std::string_view port;
  // Any '@' means userinfo, which is refused.
  if (text.find('@') != std::string_view::npos) return make_error("credentials in the request target");
  // "[::1]:8080" gives host "::1" and port 8080; anything after ']' must begin with ':'.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return make_error("malformed IPv6 host");
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return make_error("malformed authority");
    if (!rest.empty()) port = rest.substr(1);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const bool host_ok = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return g_ascii_isalnum(c) || std::string_view("-._~%!$&'()*+,;=:").find(c) != std::string_view::npos;
  });
  if (!host_ok) return make_error("malformed host");
  // "host:", with an empty port, keeps no port.
  if (!port.empty()) {
    authority.port = parse_port(port);
    if (!authority.port) return make_error("malformed port");
  }
  // Only the host is lowered; `text` keeps the authority as written, for a Host header and for
  // error messages.
  authority.host = lower(host);
  return authority;
}

namespace {

bool remove_scheme(std::string_view& target, std::string_view scheme) {
  if (target.size() < scheme.size() || !equals_ignoring_case(target.substr(0, scheme.size()), scheme))
    return false;
  target.remove_prefix(scheme.size());
  return true;
}

// The engine sends WebSocket handshakes through the proxy as "ws://" targets.
Result<HttpTarget> parse_absolute_target(std::string_view target) {
  if (!remove_scheme(target, "http://") && !remove_scheme(target, "ws://")) {
    return make_error("only http and ws request targets are routed");
  }
  // The authority ends at the first '/', '?' or '#', or at the end of the target.
  const std::size_t authority_end = std::min(target.find_first_of("/?#"), target.size());
  Result<Authority> authority = parse_authority(target.substr(0, authority_end));
  if (!authority) return authority.error();
  std::string_view rest = target.substr(authority_end);
  rest = rest.substr(0, rest.find('#'));
  std::string path;
  if (rest.empty() || rest.front() != '/') path.push_back('/');
  path.append(rest);
  return HttpTarget{std::move(authority).value(), std::move(path)};
}

}  // namespace

Result<HttpTarget> parse_request_target(const RequestHead& request) {
  // An origin-form target takes its authority from the Host header.
  if (!request.target.empty() && request.target.front() == '/') {
    const std::optional<std::string_view> host = find_header(request.headers, "host");
    if (!host) return make_error("origin-form request without a Host header");
    Result<Authority> authority = parse_authority(*host);
    if (!authority) return authority.error();
    return HttpTarget{std::move(authority).value(), request.target.substr(0, request.target.find('#'))};
  }
  return parse_absolute_target(request.target);
}

bool has_body(const RequestHead& request) {
  // Any Transfer-Encoding counts as a body. Content-Length counts unless its text is exactly "0",
  // so "00" counts.
  if (find_header(request.headers, "transfer-encoding")) return true;
  const std::optional<std::string_view> length = find_header(request.headers, "content-length");
  return length && *length != "0";
}

namespace {

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 508:
      return "Loop Detected";
    default:
      return "Unknown";
  }
}

}  // namespace

std::string response_head(int status, const Headers& headers, std::size_t content_length, bool close) {
  // Statuses not in the table get the phrase "Unknown".
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  // Content-Length is always appended after the given headers.
  head += "Content-Length: " + std::to_string(content_length) + "\r\n";
  if (close) head += "Connection: close\r\n";
  return head + "\r\n";
}

std::string plain_response(int status, std::string_view text) {
  // The body gets a newline, which the length includes.
  const std::string body = std::string(text) + "\n";
  return response_head(status, {{"Content-Type", "text/plain; charset=utf-8"}}, body.size(), /*close=*/true) +
         body;
}

bool wants_close(const RequestHead& request) {
  // An HTTP/1.0 request always closes, even when it asks for keep-alive.
  return request.version != "HTTP/1.1" || contains(connection_tokens(request.headers), "close");
}

namespace {

// The page id header is in this set, so it is never sent upstream.
const std::array<std::string_view, 9> hop_by_hop_headers = {
    "connection", "keep-alive", "proxy-connection", "proxy-authorization",   "proxy-authenticate",
    "te",         "trailer",    "upgrade",          messages::page_id_header};

bool is_hop_by_hop(std::string_view name, const std::vector<std::string>& connection_named) {
  const std::string lowered = lower(name);
  // Headers named by Connection tokens are hop-by-hop as well.
  if (contains(connection_named, lowered)) return true;
  return std::any_of(hop_by_hop_headers.begin(), hop_by_hop_headers.end(),
                     [&](std::string_view hop) { return lowered == lower(hop); });
}

bool is_upgrade_request(const RequestHead& request) {
  // A request counts as an upgrade only with both an Upgrade header and an "upgrade" Connection
  // token.
  return find_header(request.headers, "upgrade") && contains(connection_tokens(request.headers), "upgrade");
}

}  // namespace

std::string upstream_request_head(const RequestHead& request, const HttpTarget& target) {
  const std::vector<std::string> named = connection_tokens(request.headers);
  const bool upgrade = is_upgrade_request(request);
  // The target goes upstream in origin form, with the client's HTTP version.
  std::string head = request.method + " " + target.path_and_query + " " + request.version + "\r\n";
  // Without a Host header, one is added from the authority as written in the target.
  if (!find_header(request.headers, "host")) head += "Host: " + target.authority.text + "\r\n";
  for (const auto& [name, value] : request.headers) {
    // Upgrade is kept for upgrade requests; the client's Connection header is always replaced.
    const bool keep_upgrade = upgrade && equals_ignoring_case(name, "upgrade");
    if (!keep_upgrade && is_hop_by_hop(name, named)) continue;
    head += name + ": " + value + "\r\n";
  }
  head += upgrade ? "Connection: Upgrade\r\n" : "Connection: close\r\n";
  return head + "\r\n";
}

// The response head as the client gets it: hop-by-hop headers dropped and
// the connection closing after it, except for interim and upgrade answers.
std::string client_response_head(std::string_view head) {
  const std::size_t line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, line_end);
  const std::size_t space = status_line.find(' ');
  const std::string_view code = space == std::string_view::npos ? "" : status_line.substr(space + 1, 3);
  // 1xx heads pass unchanged, 101 included, so a switch keeps its own Connection header.
  if (!code.empty() && code.front() == '1') return std::string(head);
  Result<Headers> headers = parse_header_lines(head.substr(line_end + 2));
  // Header lines that fail to parse leave the head unchanged.
  if (!headers) return std::string(head);
  const std::vector<std::string> named = connection_tokens(headers.value());
  std::string rewritten = std::string(status_line) + "\r\n";
  for (const auto& [name, value] : headers.value()) {
    if (!is_hop_by_hop(name, named)) rewritten += name + ": " + value + "\r\n";
  }
  // Every final head tells the client the connection closes, matching the one exchange per
  // upstream connection.
  return rewritten + "Connection: close\r\n\r\n";
}

bool is_interim_response(std::string_view head) {
  // Offset 9 is the first status digit in "HTTP/1.1 103 Early Hints", which gives true. A 101 is
  // excluded, so the relay stops rewriting after a protocol switch.
  return head.size() > 12 && head.substr(9, 1) == "1" && head.substr(9, 3) != "101";
}

}  // namespace platform::gtk::route
