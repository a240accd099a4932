#pragma once
// Status codes of the native window-attribute request, numbered the way the
// desktop window manager's HRESULTs are so that callers can treat them alike.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::gtk {

inline constexpr std::int32_t status_ok = 0;
inline constexpr std::int32_t status_invalid_argument = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t status_not_implemented = static_cast<std::int32_t>(0x80004001u);

// The system's description of a failure code; none for codes it does not know.
std::optional<std::string> describe_native_status(std::int32_t code);

}  // namespace platform::gtk
