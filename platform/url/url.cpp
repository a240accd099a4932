/*
 * Parses a URL string, optionally against a base Url, into a Url whose fields and href UrlBuilder
 * fills. The input is first turned into well-formed UTF-8 and trimmed. run then feeds it byte by
 * byte, plus one end marker, to a state machine whose states hand off to each other and may rewind
 * the pointer to reread input. Hosts and percent-encoding go to the detail helpers, and the first
 * failure name stops parsing.
 */
#include "platform/url/url.h"

#include <cstddef>

#include "platform/url/ascii.h"
#include "platform/url/failure_names.h"
#include "platform/url/host.h"
#include "platform/url/percent_encode.h"

namespace platform::url {

using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;

namespace {

constexpr int kEof = -1;
constexpr std::uint32_t kMaxPort = 65535;

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Accepts both "C:" and "C|"; path() rewrites the bar to a colon when the letter is a file URL's
// first segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool is_single_dot_segment(std::string_view s) { return s == "." || detail::ascii_iequals(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || detail::ascii_iequals(s, ".%2e") || detail::ascii_iequals(s, "%2e.") ||
         detail::ascii_iequals(s, "%2e%2e");
}

unsigned byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Bytes starting at `i` that form one well-formed UTF-8 sequence (positive),
// or the maximal ill-formed prefix to replace by one U+FFFD (negative).
std::ptrdiff_t utf8_sequence_at(std::string_view s, std::size_t i) {
  const unsigned lead = byte_at(s, i);
  if (lead < 0x80) return 1;
  std::size_t continuations = 0;
  unsigned lower = 0x80, upper = 0xBF;
  // Leads C0, C1 and F5 to FF take the final branch and become one U+FFFD each. E0 and F0 narrow
  // the first continuation to exclude overlong forms, and F4 narrows it to stay within U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t k = 1; k <= continuations; ++k) {
    // The bad prefix ends before the first missing or out-of-range byte. "\xE2\x82" at the end
    // gives -2, one U+FFFD for both, while "\xE0\x80" gives -1, so the 0x80 is replaced on its
    // own.
    if (i + k >= s.size() || byte_at(s, i + k) < lower || byte_at(s, i + k) > upper) {
      return -static_cast<std::ptrdiff_t>(k);
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(continuations + 1);
}

// The parser works on scalar values; ill-formed UTF-8 becomes U+FFFD as a
// decoder would make it.
std::string to_well_formed_utf8(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size();) {
    const std::ptrdiff_t length = utf8_sequence_at(input, i);
    if (length > 0) {
      out.append(input, i, static_cast<std::size_t>(length));
      i += static_cast<std::size_t>(length);
    } else {
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Strips C0 controls and spaces from both ends, then drops every tab, CR and LF inside, so " a\tb
// " becomes "ab".
std::string trim_and_remove_tabs_and_newlines(std::string_view input) {
  while (!input.empty() && is_c0_control_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_control_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (!is_tab_or_newline(c)) out.push_back(c);
  }
  return out;
}

}  // namespace

// The basic URL parser's state machine, without state override.
struct UrlBuilder {
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };
  // nullptr while parsing goes on, else the name of the failure.
  using Failure = const char*;

  // The UTF-8 repair comes before trimming, so the state machine sees only well-formed bytes; base
  // may be null.
  UrlBuilder(std::string_view input, const Url* base)
      : input_(trim_and_remove_tabs_and_newlines(to_well_formed_utf8(input))), base_(base) {}

  // The last step runs with pointer_ at the end, where current() yields kEof, so every state sees
  // the end marker. A state that decrements pointer_ makes the next pass reread the same
  // character.
  ParseResult run() {
    const auto end = static_cast<std::ptrdiff_t>(input_.size());
    for (;; ++pointer_) {
      if (Failure failure = step(current())) return ParseFailure{failure};
      if (pointer_ >= end) break;
    }
    url_.href_ = serialize(url_);
    return std::move(url_);
  }

  static std::string serialize(const Url& url) {
    // Appended piece by piece: GCC 12 warns (-Wrestrict) about the
    // temporaries of `"lit" + std::string` at -O2 and above.
    std::string out = url.scheme_;
    out += ':';
    if (url.host_) {
      out += "//";
      if (!url.username_.empty() || !url.password_.empty()) {
        out += url.username_;
        if (!url.password_.empty()) out.append(1, ':').append(url.password_);
        out += '@';
      }
      out += *url.host_;
      if (url.port_) out.append(1, ':').append(std::to_string(*url.port_));
    } else if (!url.has_opaque_path_ && url.path_.size() > 1 && url.path_.front().empty()) {
      // Keeps "//" at the start of the path from reading as an authority.
      out += "/.";
    }
    out += serialize_path(url);
    if (url.query_) out.append(1, '?').append(*url.query_);
    if (url.fragment_) out.append(1, '#').append(*url.fragment_);
    return out;
  }

  // An opaque path is stored already encoded. A list path is written as '/' plus each segment, so
  // ["a", ""] gives "/a/".
  static std::string serialize_path(const Url& url) {
    if (url.has_opaque_path_) return url.opaque_path_;
    std::string out;
    for (const std::string& segment : url.path_) out.append(1, '/').append(segment);
    return out;
  }

 private:
  // Bytes come back as 0 to 255, so they never collide with kEof; any position outside the input
  // reads as kEof.
  int current() const {
    if (pointer_ < 0 || pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return kEof;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]);
  }

  bool remaining_starts_with(char c) const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() && input_[next] == c;
  }

  // From the current code point on, as the file states look ahead.
  bool rest_starts_with_windows_drive_letter() const {
    const auto at = static_cast<std::size_t>(pointer_);
    return at < input_.size() && starts_with_windows_drive_letter(std::string_view(input_).substr(at));
  }

  bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }
  bool ends_component(int c) const { return c == kEof || is_slash(c) || c == '?' || c == '#'; }
  bool base_is_file() const { return base_ != nullptr && base_->scheme_ == "file"; }

  void start_query() {
    url_.query_.emplace();
    state_ = State::kQuery;
  }
  void start_fragment() {
    url_.fragment_.emplace();
    state_ = State::kFragment;
  }

  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path_[0])) {
      return;
    }
    if (!url_.path_.empty()) url_.path_.pop_back();
  }

  Failure step(int c) {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start(c);
      case State::kScheme:
        return scheme(c);
      case State::kNoScheme:
        return no_scheme(c);
      case State::kSpecialRelativeOrAuthority:
        return special_relative_or_authority(c);
      case State::kPathOrAuthority:
        return path_or_authority(c);
      case State::kRelative:
        return relative(c);
      case State::kRelativeSlash:
        return relative_slash(c);
      case State::kSpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::kSpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::kAuthority:
        return authority(c);
      case State::kHost:
        return host(c);
      case State::kPort:
        return port(c);
      case State::kFile:
        return file(c);
      case State::kFileSlash:
        return file_slash(c);
      case State::kFileHost:
        return file_host(c);
      case State::kPathStart:
        return path_start(c);
      case State::kPath:
        return path(c);
      case State::kOpaquePath:
        return opaque_path(c);
      case State::kQuery:
        return query(c);
      case State::kFragment:
        return fragment(c);
    }
    return nullptr;
  }

  Failure scheme_start(int c) {
    if (is_ascii_alpha(c)) {
      buffer_.push_back(detail::to_ascii_lower(static_cast<char>(c)));
      state_ = State::kScheme;
    } else {
      state_ = State::kNoScheme;
      --pointer_;
    }
    return nullptr;
  }

  Failure scheme(int c) {
    if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(detail::to_ascii_lower(static_cast<char>(c)));
      return nullptr;
    }
    if (c != ':') {
      // Not a scheme after all: start over as a relative reference.
      buffer_.clear();
      state_ = State::kNoScheme;
      // Set to -1 because run() increments before the next step, so the next read is index 0.
      pointer_ = -1;
      return nullptr;
    }
    url_.scheme_ = std::move(buffer_);
    buffer_.clear();
    special_ = is_special_scheme(url_.scheme_);
    if (url_.scheme_ == "file") {
      state_ = State::kFile;
    } else if (special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
      state_ = State::kSpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::kSpecialAuthoritySlashes;
    } else if (remaining_starts_with('/')) {
      state_ = State::kPathOrAuthority;
      ++pointer_;
    } else {
      url_.has_opaque_path_ = true;
      state_ = State::kOpaquePath;
    }
    return nullptr;
  }

  Failure no_scheme(int c) {
    if (base_ == nullptr) return detail::failure::kRelativeWithoutBase;
    // A base with an opaque path accepts only a fragment: with base "mailto:x", "#y" yields
    // "mailto:x#y" and any other relative input fails.
    if (base_->has_opaque_path_ && c != '#') return detail::failure::kRelativeWithOpaqueBase;
    if (base_->has_opaque_path_) {
      url_.scheme_ = base_->scheme_;
      special_ = is_special_scheme(url_.scheme_);
      url_.has_opaque_path_ = true;
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      start_fragment();
    } else {
      state_ = base_is_file() ? State::kFile : State::kRelative;
      --pointer_;
    }
    return nullptr;
  }

  Failure special_relative_or_authority(int c) {
    if (c == '/' && remaining_starts_with('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      state_ = State::kRelative;
      --pointer_;
    }
    return nullptr;
  }

  Failure path_or_authority(int c) {
    if (c == '/') {
      state_ = State::kAuthority;
    } else {
      state_ = State::kPath;
      --pointer_;
    }
    return nullptr;
  }

  Failure relative(int c) {
    url_.scheme_ = base_->scheme_;
    special_ = is_special_scheme(url_.scheme_);
    if (is_slash(c)) {
      state_ = State::kRelativeSlash;
      return nullptr;
    }
    copy_base_authority();
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      shorten_path();
      state_ = State::kPath;
      --pointer_;
    }
    return nullptr;
  }

  Failure relative_slash(int c) {
    if (is_slash(c)) {
      // Two slashes start a new authority; special URLs then also skip any further slashes or
      // backslashes.
      state_ = special_ ? State::kSpecialAuthorityIgnoreSlashes : State::kAuthority;
    } else {
      copy_base_authority();
      state_ = State::kPath;
      --pointer_;
    }
    return nullptr;
  }

  Failure special_authority_slashes(int c) {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    if (c == '/' && remaining_starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return nullptr;
  }

  Failure special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::kAuthority;
      --pointer_;
    }
    return nullptr;
  }

  Failure authority(int c) {
    if (c == '@') {
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      append_userinfo(buffer_);
      buffer_.clear();
    } else if (ends_component(c)) {
      if (at_sign_seen_ && buffer_.empty()) return detail::failure::kEmptyHost;
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_.push_back(static_cast<char>(c));
    }
    return nullptr;
  }

  void append_userinfo(std::string_view credentials) {
    for (char c : credentials) {
      // Only the first ':' splits name from password; later colons are encoded into the password
      // as "%3A".
      if (c == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
      detail::append_percent_encoded(target, static_cast<unsigned char>(c), EncodeSet::kUserinfo);
    }
  }

  Failure set_host_from_buffer() {
    detail::HostResult host = detail::parse_host(buffer_, !special_);
    if (auto* failure = std::get_if<detail::HostFailure>(&host)) return failure->name;
    url_.host_ = std::move(std::get<std::string>(host));
    buffer_.clear();
    return nullptr;
  }

  Failure host(int c) {
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return detail::failure::kEmptyHost;
      state_ = State::kPort;
      return set_host_from_buffer();
    }
    if (ends_component(c)) {
      --pointer_;
      if (special_ && buffer_.empty()) return detail::failure::kEmptyHost;
      state_ = State::kPathStart;
      return set_host_from_buffer();
    }
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
    return nullptr;
  }

  Failure port(int c) {
    if (is_ascii_digit(c)) {
      // Saturating keeps the value meaningful for range checks on long inputs.
      if (port_value_ <= kMaxPort) port_value_ = port_value_ * 10 + static_cast<std::uint32_t>(c - '0');
      port_digits_seen_ = true;
      return nullptr;
    }
    if (!ends_component(c)) return detail::failure::kInvalidPort;
    if (port_digits_seen_) {
      if (port_value_ > kMaxPort) return detail::failure::kInvalidPort;
      const auto number = static_cast<std::uint16_t>(port_value_);
      if (default_port(url_.scheme_) == number) {
        url_.port_.reset();
      } else {
        url_.port_ = number;
      }
    }
    state_ = State::kPathStart;
    --pointer_;
    return nullptr;
  }

  // Every file URL gets a host, empty until set otherwise. Without a slash or a file base the rest
  // is a path. With a file base, the base's host, path and query are copied, but a drive letter at
  // the current position replaces the whole base path.
  Failure file(int c) {
    url_.scheme_ = "file";
    special_ = true;
    url_.host_.emplace();
    if (c == '/' || c == '\\') {
      state_ = State::kFileSlash;
      return nullptr;
    }
    if (!base_is_file()) {
      state_ = State::kPath;
      --pointer_;
      return nullptr;
    }
    url_.host_ = base_->host_;
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query_.reset();
      if (rest_starts_with_windows_drive_letter()) {
        url_.path_.clear();
      } else {
        shorten_path();
      }
      state_ = State::kPath;
      --pointer_;
    }
    return nullptr;
  }

  Failure file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::kFileHost;
      return nullptr;
    }
    if (base_is_file()) {
      url_.host_ = base_->host_;
      if (!rest_starts_with_windows_drive_letter() && !base_->path_.empty() &&
          is_normalized_windows_drive_letter(base_->path_.front())) {
        url_.path_.push_back(base_->path_.front());
      }
    }
    state_ = State::kPath;
    --pointer_;
    return nullptr;
  }

  Failure file_host(int c) {
    if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
      buffer_.push_back(static_cast<char>(c));
      return nullptr;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // A drive letter, not a host: the path state takes the buffer as is.
      state_ = State::kPath;
      return nullptr;
    }
    state_ = State::kPathStart;
    if (buffer_.empty()) {
      url_.host_.emplace();
      return nullptr;
    }
    if (Failure failure = set_host_from_buffer()) return failure;
    if (url_.host_ == "localhost") url_.host_.emplace();
    return nullptr;
  }

  Failure path_start(int c) {
    if (special_) {
      state_ = State::kPath;
      // Special URLs consume one leading slash or backslash; without one the character is reread,
      // and serialization still puts '/' before every segment.
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      state_ = State::kPath;
      if (c != '/') --pointer_;
    }
    return nullptr;
  }

  Failure path(int c) {
    if (!ends_component(c)) {
      detail::append_percent_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::kPath);
      return nullptr;
    }
    // Dot segments, including their %2e spellings, are resolved while reading: "/a/b/../c" gives
    // ["a", "c"]. A final ".." or "." leaves an empty last segment, so "/a/b/.." becomes "/a/".
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!is_slash(c)) url_.path_.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!is_slash(c)) url_.path_.emplace_back();
    } else {
      // Only the first segment of a file path counts as a drive letter, and "C|" becomes "C:".
      if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      url_.path_.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return nullptr;
  }

  Failure opaque_path(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c == ' ' && (remaining_starts_with('?') || remaining_starts_with('#'))) {
      // Encoded so that dropping the query or fragment cannot leave a trailing space.
      url_.opaque_path_ += "%20";
    } else if (c != kEof) {
      // Only control and non-ASCII bytes are encoded here; spaces stay as typed except before '?'
      // or '#'.
      detail::append_percent_encoded(url_.opaque_path_, static_cast<unsigned char>(c), EncodeSet::kC0Control);
    }
    return nullptr;
  }

  Failure query(int c) {
    if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      const EncodeSet set = special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery;
      detail::append_percent_encoded(*url_.query_, static_cast<unsigned char>(c), set);
    }
    return nullptr;
  }

  Failure fragment(int c) {
    if (c != kEof) {
      detail::append_percent_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::kFragment);
    }
    return nullptr;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  std::ptrdiff_t pointer_ = 0;
  // Holds the scheme, authority, host or segment in progress; file_host leaves a drive letter in
  // it for kPath to take as a segment.
  std::string buffer_;
  // Updated wherever scheme_ changes, since it drives the slash rules, the empty-host check and
  // the query encode set.
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  bool port_digits_seen_ = false;
  std::uint32_t port_value_ = 0;
};

std::string Url::scheme() const { return scheme_; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }
std::string Url::host() const { return host_.value_or(""); }
std::optional<std::uint16_t> Url::port() const { return port_; }
std::string Url::pathname() const { return UrlBuilder::serialize_path(*this); }
// An empty query or fragment reads as "", the same as none, though href still shows the bare '?'
// or '#'.
std::string Url::search() const { return query_ && !query_->empty() ? std::string("?").append(*query_) : ""; }
std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? std::string("#").append(*fragment_) : "";
}
bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL carries its creator's address in its path.
    ParseResult inner = parse(pathname());
    const Url* inner_url = std::get_if<Url>(&inner);
    if (inner_url != nullptr && (inner_url->scheme_ == "http" || inner_url->scheme_ == "https")) {
      return inner_url->origin();
    }
    return "null";
  }
  if (!is_special_scheme(scheme_) || scheme_ == "file") return "null";
  std::string out = scheme_;
  out.append("://").append(host_.value_or(""));
  if (port_) out.append(1, ':').append(std::to_string(*port_));
  return out;
}

ParseResult parse(std::string_view input, const Url* base) { return UrlBuilder(input, base).run(); }

// Performs the same mapping as host parsing, but without percent-decoding or IPv4 handling, and
// drops the failure name.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  detail::HostResult result = detail::domain_to_ascii_checked(domain);
  if (auto* ascii = std::get_if<std::string>(&result)) return std::move(*ascii);
  return std::nullopt;
}

}  // namespace platform::url
