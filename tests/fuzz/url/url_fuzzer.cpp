// The WHATWG URL parser on any bytes: it answers a URL or a failure, and a
// URL's href parses again to the same href, alone and as a base.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "platform/url/url.h"

namespace {

using platform::url::Url;

void require(bool holds) {
  if (!holds) std::abort();
}

// The components agree with the href they were serialised into.
void check_components(const Url& url) {
  const std::string& href = url.href();
  require(href.starts_with(url.scheme() + ":"));
  require(href.ends_with(url.hash()));
  require(href.find(url.pathname()) != std::string::npos);
  require(!url.origin().empty());
}

void check_reparse(const Url& url) {
  const auto again = platform::url::parse(url.href());
  const Url* reparsed = std::get_if<Url>(&again);
  require(reparsed != nullptr);
  require(reparsed->href() == url.href());
  require(reparsed->origin() == url.origin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto parsed = platform::url::parse(input);
  if (const Url* url = std::get_if<Url>(&parsed)) {
    check_components(*url);
    check_reparse(*url);
    // As a base for a relative reference taken from the input's own tail.
    const auto relative = platform::url::parse(input.substr(input.size() / 2), url);
    if (const Url* resolved = std::get_if<Url>(&relative)) check_reparse(*resolved);
  } else {
    require(!std::get<platform::url::ParseFailure>(parsed).name.empty());
  }

  if (auto ascii = platform::url::domain_to_ascii(input)) {
    // ToASCII is idempotent on its own output.
    const auto twice = platform::url::domain_to_ascii(*ascii);
    require(twice.has_value() && *twice == *ascii);
  }
  return 0;
}
