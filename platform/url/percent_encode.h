#pragma once
// The standard's percent-encode sets and percent-decoding, over UTF-8 bytes.
// Every byte of a non-ASCII code point is in every set, so encoding byte by
// byte equals encoding the code point's UTF-8 form.

#include <string>
#include <string_view>

namespace platform::url::detail {

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
std::string percent_encode(std::string_view text, EncodeSet set);
std::string percent_decode(std::string_view text);

}  // namespace platform::url::detail
