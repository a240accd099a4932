#pragma once
// Labels of the shell's windows and views, looked up at the moment of use.

#include <string_view>

namespace shell::labels {

inline constexpr std::string_view main_window = "main";
inline constexpr std::string_view splash = "splash";
inline constexpr std::string_view titlebar = "titlebar";
inline constexpr std::string_view pellux = "pellux";

}  // namespace shell::labels
