/*
 * Lets tests look at windows from outside the toolkit, through an Xlib connection of its own:
 * properties, attributes, root-relative geometry, size hints, bounding shape, the pointer, and
 * crossing events that reveal grabs. Window ids arrive as 64-bit integers and are cast to Window.
 * Most calls XSync so requests reach the server before answers are read. Grab reports need
 * watch_grabs on a window before pointer_grabbed_away, and helpers also make a foreign client
 * window, ask for activation and wait for a window manager's answer.
 */
#include "x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

namespace x11_probe {

namespace {

// Opened on the first call and kept for the process; if opening throws, the static stays
// uninitialized and the next call tries again.
Display* display() {
  static Display* connection = [] {
    Display* opened = XOpenDisplay(nullptr);
    if (opened == nullptr) throw std::runtime_error("x11_probe: cannot open the display");
    return opened;
  }();
  return connection;
}

// Owns the buffer XGetWindowProperty returns and frees it with XFree when it leaves scope.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~Property() {
    if (data != nullptr) XFree(data);
  }
};

bool read_property(std::uint64_t window, const char* name, Atom type, Property& property) {
  unsigned long remaining = 0;
  const Atom atom = XInternAtom(display(), name, False);
  // The length is in 32-bit units, so up to 4 MiB is read and anything beyond is dropped; an
  // absent property gives null data and so false.
  return XGetWindowProperty(display(), static_cast<Window>(window), atom, 0, 1 << 20, False, type,
                            &property.type, &property.format, &property.count, &remaining,
                            &property.data) == Success &&
         property.data != nullptr;
}

}  // namespace

void sync() { XSync(display(), False); }

std::optional<std::string> utf8_property(std::uint64_t window, const char* name) {
  Property property;
  if (!read_property(window, name, XInternAtom(display(), "UTF8_STRING", False), property))
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(property.data), property.count);
}

std::vector<unsigned long> cardinal_property(std::uint64_t window, const char* name) {
  Property property;
  // Xlib returns format-32 data as an array of C long even where long is 64 bits, hence the
  // unsigned long reading; other formats give an empty vector.
  if (!read_property(window, name, AnyPropertyType, property) || property.format != 32) return {};
  const auto* values = reinterpret_cast<const unsigned long*>(property.data);
  return std::vector<unsigned long>(values, values + property.count);
}

std::vector<std::string> atom_property(std::uint64_t window, const char* name) {
  std::vector<std::string> names;
  // Atom lists are format-32 properties, so they are read as numbers and named one by one; atoms
  // without a name are skipped.
  for (const unsigned long atom : cardinal_property(window, name)) {
    char* atom_name = XGetAtomName(display(), atom);
    if (atom_name != nullptr) {
      names.emplace_back(atom_name);
      XFree(atom_name);
    }
  }
  return names;
}

bool is_viewable(std::uint64_t window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display(), static_cast<Window>(window), &attributes) == 0) return false;
  return attributes.map_state == IsViewable;
}

int depth(std::uint64_t window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display(), static_cast<Window>(window), &attributes) == 0) return 0;
  return attributes.depth;
}

Rect root_geometry(std::uint64_t window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display(), static_cast<Window>(window), &attributes);
  int x = 0, y = 0;
  Window child = None;
  // The attributes' x and y are relative to the parent, which may be a window manager frame, so
  // the origin is translated into root coordinates.
  XTranslateCoordinates(display(), static_cast<Window>(window), DefaultRootWindow(display()), 0, 0, &x, &y,
                        &child);
  return Rect{x, y, attributes.width, attributes.height};
}

SizeHints size_hints(std::uint64_t window) {
  XSizeHints hints{};
  long supplied = 0;
  SizeHints result;
  // Without WM_NORMAL_HINTS both flags stay false and all sizes zero.
  if (XGetWMNormalHints(display(), static_cast<Window>(window), &hints, &supplied) == 0) return result;
  result.has_min = (hints.flags & PMinSize) != 0;
  result.has_max = (hints.flags & PMaxSize) != 0;
  result.min_width = hints.min_width;
  result.min_height = hints.min_height;
  result.max_width = hints.max_width;
  result.max_height = hints.max_height;
  return result;
}

std::vector<Rect> bounding_shape(std::uint64_t window) {
  int count = 0, ordering = 0;
  XRectangle* rectangles =
      XShapeGetRectangles(display(), static_cast<Window>(window), ShapeBounding, &count, &ordering);
  std::vector<Rect> result;
  for (int i = 0; i < count; ++i) {
    result.push_back(Rect{rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height});
  }
  if (rectangles != nullptr) XFree(rectangles);
  return result;
}

namespace {
struct PointerState {
  Point at;
  unsigned int buttons = 0;
};
PointerState query_pointer() {
  Window root = None, child = None;
  PointerState state;
  int x = 0, y = 0;
  XQueryPointer(display(), DefaultRootWindow(display()), &root, &child, &state.at.x, &state.at.y, &x, &y,
                &state.buttons);
  return state;
}
}  // namespace

Point pointer_position() { return query_pointer().at; }

bool primary_button_down() { return (query_pointer().buttons & Button1Mask) != 0; }

namespace {
// Per watched window, whether the latest crossing event says a grab took the pointer away; shared
// by every call in the process.
std::map<std::uint64_t, bool>& grabbed_away() {
  static std::map<std::uint64_t, bool> windows;
  return windows;
}
}  // namespace

void watch_grabs(std::uint64_t window) {
  // Selects crossing events for this connection only; the sync makes the selection hold before the
  // test starts a grab.
  XSelectInput(display(), static_cast<Window>(window), EnterWindowMask | LeaveWindowMask);
  XSync(display(), False);
  grabbed_away()[window] = false;
}

bool pointer_grabbed_away(std::uint64_t window) {
  XSync(display(), False);
  // Drains every queued event, dropping all but crossings on watched windows: a leave caused by a
  // grab sets the flag and an enter caused by an ungrab clears it, so the latest decides. An
  // unwatched window is added as false.
  while (XPending(display()) > 0) {
    XEvent event;
    XNextEvent(display(), &event);
    if (event.type != EnterNotify && event.type != LeaveNotify) continue;
    const auto& crossing = event.xcrossing;
    auto found = grabbed_away().find(crossing.window);
    if (found == grabbed_away().end()) continue;
    if (event.type == LeaveNotify && crossing.mode == NotifyGrab) found->second = true;
    if (event.type == EnterNotify && crossing.mode == NotifyUngrab) found->second = false;
  }
  return grabbed_away()[window];
}

}  // namespace x11_probe

namespace x11_probe {

std::uint64_t root() { return static_cast<std::uint64_t>(DefaultRootWindow(display())); }

std::uint64_t map_other_client_window(int width, int height) {
  Display* d = display();
  // Made and mapped through the probe's own connection, so to the application it belongs to
  // another client.
  const Window window =
      XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, 0, WhitePixel(d, DefaultScreen(d)));
  XStoreName(d, window, "another application");
  XMapWindow(d, window);
  XSync(d, False);
  return static_cast<std::uint64_t>(window);
}

void request_activation(std::uint64_t window) {
  Display* d = display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: the window manager obeys
  event.xclient.data.l[1] = CurrentTime;
  // Messages for the window manager go to the root window with these masks; the sync sends it
  // before returning.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
}

bool window_manager_round_trip() {
  Display* d = display();
  const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // A window manager answers by setting _NET_FRAME_EXTENTS on this unmapped 1 by 1 window; the
  // loop polls every millisecond for up to 30 seconds.
  event.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  event.xclient.format = 32;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(d, False);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool answered = false;
  // The assignment inside the test keeps the last check's result even when the deadline ends the
  // loop.
  while (!(answered = !cardinal_property(window, "_NET_FRAME_EXTENTS").empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  XDestroyWindow(d, window);
  XSync(d, False);
  return answered;
}

void destroy_window(std::uint64_t window) {
  XDestroyWindow(display(), static_cast<Window>(window));
  XSync(display(), False);
}

}  // namespace x11_probe
