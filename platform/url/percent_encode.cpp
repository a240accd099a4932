/*
 * Builds the encode sets as nested predicates, each adding characters to a smaller one: C0
 * control, query, path, then userinfo, with fragment and special-query as branches.
 * append_percent_encoded is the per-byte step the URL parser calls; percent_decode undoes percent
 * escapes for the host parser.
 */
#include "platform/url/percent_encode.h"

#include "platform/url/ascii.h"

namespace platform::url::detail {
namespace {

// Also takes 0x7F, so the tilde at 0x7E is the highest byte passed through unencoded.
bool in_c0_control_set(unsigned char b) { return b < 0x20 || b > 0x7E; }
bool in_fragment_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
}
bool in_query_set(unsigned char b) {
  return in_c0_control_set(b) || b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
}
bool in_special_query_set(unsigned char b) { return in_query_set(b) || b == '\''; }
bool in_path_set(unsigned char b) { return in_query_set(b) || b == '?' || b == '`' || b == '{' || b == '}'; }
bool in_userinfo_set(unsigned char b) {
  return in_path_set(b) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
         (b >= '[' && b <= '^') || b == '|';
}

// Assumes a hex digit; percent_decode checks both digits before calling it.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  return to_ascii_lower(c) - 'a' + 10;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  switch (set) {
    case EncodeSet::kC0Control:
      return in_c0_control_set(byte);
    case EncodeSet::kFragment:
      return in_fragment_set(byte);
    case EncodeSet::kQuery:
      return in_query_set(byte);
    case EncodeSet::kSpecialQuery:
      return in_special_query_set(byte);
    case EncodeSet::kPath:
      return in_path_set(byte);
    case EncodeSet::kUserinfo:
      return in_userinfo_set(byte);
  }
  return true;
}

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  // Upper-case hex: a space becomes "%20" and byte 0xC3 becomes "%C3".
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_percent_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as is: "%4" and "%zz" stay, and "%41"
    // becomes "A".
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
        is_ascii_hex_digit(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace platform::url::detail
