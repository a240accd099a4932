#pragma once
// Lexical POSIX path helpers: texts only, the file system is never asked.

#include <span>
#include <string>
#include <string_view>

namespace platform::access::posix_path {

// Drops "." parts and repeated slashes and resolves ".." against the part
// before it; ".." above the root is dropped, above a relative start kept. A
// trailing slash stays; an empty result is ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with "/", then normalised; "." for none.
std::string join(std::span<const std::string> parts);
// Everything before the last part; "." when there is no slash, "/" for the root.
std::string dirname(std::string_view path);
// The last part, without trailing slashes and without `suffix` when it ends
// with it and is more than it.
std::string basename(std::string_view path, std::string_view suffix = {});
// From the last "." of the last part, ignoring the part's leading dots; ""
// when there is none.
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace platform::access::posix_path
