#pragma once
// The security origin of a document address, as the bridge reports it.

#include <string>

namespace platform::gtk {

// "scheme://host[:port]" for http and https addresses (default ports left
// out, host in lower case, IPv6 in brackets), the origin inside a blob:
// address, and "null" for everything else (about:blank, about:srcdoc,
// data:, file:, unparsable text).
std::string origin_of_uri(const char* uri);

}  // namespace platform::gtk
