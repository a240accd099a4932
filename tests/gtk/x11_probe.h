#pragma once
// Reads what a window looks like to the X server and the window manager,
// through a connection of its own (the way xprop and xwininfo see it).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace x11_probe {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct SizeHints {
  bool has_min = false, has_max = false;
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};

void sync();  // waits until the server has seen every request so far
std::optional<std::string> utf8_property(std::uint64_t window, const char* name);
std::vector<unsigned long> cardinal_property(std::uint64_t window, const char* name);
std::vector<std::string> atom_property(std::uint64_t window, const char* name);
bool is_viewable(std::uint64_t window);
int depth(std::uint64_t window);
Rect root_geometry(std::uint64_t window);  // position relative to the root window
SizeHints size_hints(std::uint64_t window);
std::vector<Rect> bounding_shape(std::uint64_t window);
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
Point pointer_position();  // on the root window
bool primary_button_down();

// Whether another client's grab (the window manager's, for a move or a
// resize) has taken the pointer from window: follows the crossing events
// the server reports for it since watch_grabs(window).
void watch_grabs(std::uint64_t window);
bool pointer_grabbed_away(std::uint64_t window);

std::uint64_t root();
// A plain window of this connection, i.e. of another client than GTK's.
std::uint64_t map_other_client_window(int width, int height);
// Asks the window manager to activate (raise and focus) the window.
void request_activation(std::uint64_t window);
void destroy_window(std::uint64_t window);
// Returns once the window manager has handled every request that reached
// the server before it (false after 30 s): it asks the manager for the
// frame extents of a window that is never mapped, so nothing on screen or in
// the focus changes.
bool window_manager_round_trip();

}  // namespace x11_probe
