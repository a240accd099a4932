#pragma once
// The security origin of a document address, as the bridge reports it.

#include <string>

namespace platform::gtk {

// "scheme://host[:port]" for http and https addresses (default ports left
// out, host as the WHATWG URL parser serialises it), the origin inside a
// blob: address, and "null" for everything else (about:blank, about:srcdoc,
// data:, file:, and text that the WHATWG URL parser refuses).
std::string origin_of_uri(const char* uri);

}  // namespace platform::gtk
