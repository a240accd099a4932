#pragma once
// How large a command's arguments may be, shared by the web process
// extension, which refuses larger ones before they leave the page's process,
// and the UI process, which refuses them again should any arrive.

#include <cstddef>
#include <string>

namespace platform::gtk {

inline constexpr std::size_t max_command_argument_bytes = std::size_t{16} << 20;

// The error the page receives for arguments of `length` bytes past the limit.
inline std::string oversized_arguments_text(std::size_t length) {
  return "the command arguments are larger than 16 MiB (" + std::to_string(length) + " bytes)";
}

}  // namespace platform::gtk
