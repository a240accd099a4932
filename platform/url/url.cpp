#include "platform/url/url.h"

namespace platform::url {

std::string Url::scheme() const { return href_.substr(0, scheme_end_); }
std::string Url::username() const { return {}; }
std::string Url::password() const { return {}; }
std::string Url::host() const { return {}; }
std::optional<std::uint16_t> Url::port() const { return port_; }
std::string Url::pathname() const { return {}; }
std::string Url::search() const { return {}; }
std::string Url::hash() const { return {}; }
std::string Url::origin() const { return "null"; }
bool Url::is_special() const { return false; }

ParseResult parse(std::string_view, const Url*) { return ParseFailure{"not implemented"}; }

std::optional<std::string> domain_to_ascii(std::string_view) { return std::nullopt; }

}  // namespace platform::url
