/*
 * Turns the host text of a URL into its serialized form or a named failure. parse_host picks the
 * route: bracketed input goes through Ipv6Parser and serialize_ipv6, and opaque hosts are only
 * checked and percent-encoded. Anything else is percent-decoded, mapped to ASCII by
 * domain_to_ascii_checked, and handed to parse_ipv4 when its last label looks numeric. ICU is
 * reached only for non-ASCII bytes or "xn--" labels, through one UTS 46 object that is opened once
 * and shared by later calls.
 */
#include "platform/url/host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/url/ascii.h"
#include "platform/url/failure_names.h"
#include "platform/url/percent_encode.h"

namespace platform::url::detail {
namespace {

// ---- IPv4 ----

// Parts beyond 32 bits fail anyway; saturating keeps huge inputs from overflowing.
constexpr std::uint64_t kIpv4Saturation = std::uint64_t{1} << 40;

// Always yields at least one part, and empty labels come back as empty parts, so callers may read
// back() without a check.
std::vector<std::string_view> split_on_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Returns 99 for non-hex characters, which is above every radix used here, so the radix check in
// parse_ipv4_number rejects them.
int digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (is_ascii_hex_digit(c)) return to_ascii_lower(c) - 'a' + 10;
  return 99;
}

// The prefix chooses the radix: "0x1F" is 31, "017" is octal 15, "17" and a lone "0" are decimal.
// "0x" leaves no digits and yields 0, while an empty part or a digit at or above the radix yields
// nullopt.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = digit_value(c);
    if (digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kIpv4Saturation) value = kIpv4Saturation;
  }
  return value;
}

// After one trailing empty label is dropped, the last label counts if it is all decimal digits or
// parses as a hex or octal number. So "a.0x1f." is true, "example.com" is false because 'c' fails
// in radix 10, and "." alone is false.
bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

HostResult parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return HostFailure{failure::kInvalidIpv4};
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    const std::optional<std::uint64_t> n = parse_ipv4_number(part);
    if (!n) return HostFailure{failure::kInvalidIpv4};
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return HostFailure{failure::kInvalidIpv4};
  }
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return HostFailure{failure::kInvalidIpv4};
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return serialize_ipv4(static_cast<std::uint32_t>(address));
}

// ---- IPv6 ----

using Ipv6Address = std::array<std::uint16_t, 8>;

// Walks the text between the brackets once, filling eight 16-bit pieces. compress_ records where
// "::" stood, and the pieces written after it are moved to the end once input runs out. Position
// and pieces are never reset, so one parser serves one parse() call.
class Ipv6Parser {
 public:
  explicit Ipv6Parser(std::string_view input) : input_(input) {}

  std::optional<Ipv6Address> parse() {
    // A leading colon must open "::". Both colons are skipped and compress_ becomes 1, so in "::1"
    // the 1 is first written to piece 1.
    if (c() == ':') {
      if (next() != ':') return std::nullopt;
      pointer_ += 2;
      compress_ = ++piece_index_;
    }
    while (c() != kEnd) {
      if (piece_index_ == 8) return std::nullopt;
      if (c() == ':') {
        if (compress_) return std::nullopt;
        ++pointer_;
        // Reached at the second colon of "::", since a piece's own separator colon was consumed
        // below. The skipped slot stays zero; for "1::2" compress_ is 2 and the 2 is written to
        // piece 2.
        compress_ = ++piece_index_;
        continue;
      }
      unsigned value = 0;
      std::size_t length = 0;
      while (length < 4 && is_ascii_hex_digit(c())) {
        value = value * 0x10 + static_cast<unsigned>(digit_value(static_cast<char>(c())));
        ++pointer_;
        ++length;
      }
      // A dot means these digits began a dotted IPv4 tail, so the pointer steps back over them and
      // the embedded parser rereads them in decimal.
      if (c() == '.') {
        if (length == 0) return std::nullopt;
        pointer_ -= length;
        if (!parse_embedded_ipv4()) return std::nullopt;
        break;
      }
      if (c() == ':') {
        ++pointer_;
        if (c() == kEnd) return std::nullopt;
      } else if (c() != kEnd) {
        return std::nullopt;
      }
      address_[piece_index_++] = static_cast<std::uint16_t>(value);
    }
    if (compress_) {
      move_compressed_pieces();
    } else if (piece_index_ != 8) {
      return std::nullopt;
    }
    return address_;
  }

 private:
  static constexpr int kEnd = -1;

  int c() const { return pointer_ < input_.size() ? static_cast<unsigned char>(input_[pointer_]) : kEnd; }
  int next() const {
    return pointer_ + 1 < input_.size() ? static_cast<unsigned char>(input_[pointer_ + 1]) : kEnd;
  }

  bool parse_embedded_ipv4() {
    if (piece_index_ > 6) return false;
    int numbers_seen = 0;
    while (c() != kEnd) {
      if (numbers_seen > 0) {
        if (c() != '.' || numbers_seen >= 4) return false;
        ++pointer_;
      }
      if (!is_ascii_digit(c())) return false;
      std::optional<unsigned> piece;
      while (is_ascii_digit(c())) {
        const auto number = static_cast<unsigned>(c() - '0');
        if (!piece) {
          piece = number;
        } else if (*piece == 0) {
          return false;
        } else {
          piece = *piece * 10 + number;
        }
        if (*piece > 255) return false;
        ++pointer_;
      }
      address_[piece_index_] = static_cast<std::uint16_t>(address_[piece_index_] * 0x100 + *piece);
      ++numbers_seen;
      if (numbers_seen == 2 || numbers_seen == 4) ++piece_index_;
    }
    return numbers_seen == 4;
  }

  // Swaps the pieces after compress_ to the end, last first, leaving zeros behind. With compress_
  // 1 and piece_index_ 3, piece 2 goes to 7 and piece 1 goes to 6.
  void move_compressed_pieces() {
    std::size_t swaps = piece_index_ - *compress_;
    std::size_t index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(address_[index], address_[*compress_ + swaps - 1]);
      --index;
      --swaps;
    }
  }

  std::string_view input_;
  std::size_t pointer_ = 0;
  std::size_t piece_index_ = 0;
  std::optional<std::size_t> compress_;
  Ipv6Address address_{};
};

// The first longest run of two or more zero pieces, if any.
std::optional<std::size_t> compressed_run_start(const Ipv6Address& address) {
  std::optional<std::size_t> best;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best = i;
      best_length = end - i;
    }
    i = end;
  }
  return best;
}

void append_lower_hex(std::string& out, std::uint16_t piece) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[4];
  std::size_t count = 0;
  unsigned rest = piece;
  do {
    digits[count++] = kHex[rest & 0xFu];
    rest >>= 4;
  } while (rest != 0);
  while (count > 0) out.push_back(digits[--count]);
}

// A run starting at piece 0 writes both colons itself; a later run writes one, because the piece
// before it already added its colon. So 1:0:0:0:0:0:0:0 becomes "[1::]" and 0:0:0:0:0:0:0:1
// becomes "[::1]".
std::string serialize_ipv6(const Ipv6Address& address) {
  const std::optional<std::size_t> compress = compressed_run_start(address);
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    append_lower_hex(out, address[i]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

HostResult parse_ipv6(std::string_view input) {
  const std::optional<Ipv6Address> address = Ipv6Parser(input).parse();
  if (!address) return HostFailure{failure::kInvalidIpv6};
  return serialize_ipv6(*address);
}

// ---- Opaque hosts and domains ----

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b < 0x20 || b == '%' || b == 0x7F;
}

HostResult parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return HostFailure{failure::kInvalidHostCharacter};
  }
  return percent_encode(input, EncodeSet::kC0Control);
}

// ASCII input without "xn--" labels maps to its lower case under UTS 46 with
// these options, so ICU is needed only for the rest.
bool needs_uts46(std::string_view domain) {
  for (char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  for (std::string_view label : split_on_dots(domain)) {
    if (label.size() >= 4 && ascii_iequals(label.substr(0, 4), "xn--")) return true;
  }
  return false;
}

// Asks for bidi and CONTEXTJ checks and nontransitional processing. The static initializer runs
// once, and a failed open stores nullptr, which uts46_to_ascii treats as a failed mapping.
const UIDNA* uts46() {
  struct Closer {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
  };
  static const std::unique_ptr<UIDNA, Closer> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return std::unique_ptr<UIDNA, Closer>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// With CheckHyphens and VerifyDnsLength off these are not failures.
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  // Four bytes per input byte plus 64 is a first guess. On overflow ICU reports the needed length,
  // the buffer is resized to it and the call is made once more; a second overflow yields nullopt.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace

// Pure ASCII without "xn--" labels is only lower-cased. Either way the result must be nonempty and
// free of forbidden domain code points, so "exa mple" fails on its space.
HostResult domain_to_ascii_checked(std::string_view domain) {
  std::string ascii;
  if (needs_uts46(domain)) {
    std::optional<std::string> mapped = uts46_to_ascii(domain);
    if (!mapped) return HostFailure{failure::kInvalidDomain};
    ascii = std::move(*mapped);
  } else {
    ascii = ascii_lowercase(domain);
  }
  if (ascii.empty()) return HostFailure{failure::kEmptyHost};
  for (char c : ascii) {
    if (is_forbidden_domain_code_point(c)) return HostFailure{failure::kInvalidDomainCharacter};
  }
  return ascii;
}

HostResult parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return HostFailure{failure::kInvalidIpv6};
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  HostResult ascii = domain_to_ascii_checked(percent_decode(input));
  if (std::holds_alternative<HostFailure>(ascii)) return ascii;
  const std::string& domain = std::get<std::string>(ascii);
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return ascii;
}

}  // namespace platform::url::detail
