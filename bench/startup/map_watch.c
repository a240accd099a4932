// Prints "mapped <ns> <window> <width>x<height>" on CLOCK_MONOTONIC each time
// a client window that the window manager manages becomes viewable, so that
// start-up can be timed from outside the program. Prints "ready" once it
// watches. Runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MAX_CLIENTS 4096

// The clients in the window manager's list when we last looked. X reuses the
// ids of a client that has gone for the next one, so a window counts as new
// whenever it was not in the previous list.
static Window clients[MAX_CLIENTS];
static int client_count;

static long long monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int is_client(Window window) {
  for (int i = 0; i < client_count; ++i)
    if (clients[i] == window) return 1;
  return 0;
}

static void report_mapped(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  printf("mapped %lld 0x%lx %dx%d\n", monotonic_ns(), window, attributes.width, attributes.height);
  fflush(stdout);
}

// A window first seen already viewable was mapped before we could listen.
static void watch_new_client(Display* display, Window window) {
  XSelectInput(display, window, StructureNotifyMask);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
    report_mapped(display, window);
}

static void watch_client_list(Display* display, Window root, Atom client_list) {
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, root, client_list, 0, MAX_CLIENTS, False, XA_WINDOW, &type, &format, &count,
                         &remaining, &data) != Success)
    return;
  Window* listed = (Window*)(void*)data;
  Window previous[MAX_CLIENTS];
  int previous_count = client_count;
  for (int i = 0; i < client_count; ++i) previous[i] = clients[i];
  client_count = 0;
  for (unsigned long i = 0; i < count && client_count < MAX_CLIENTS; ++i) clients[client_count++] = listed[i];
  for (int i = 0; i < client_count; ++i) {
    int known = 0;
    for (int j = 0; j < previous_count && !known; ++j) known = previous[j] == clients[i];
    if (!known) watch_new_client(display, clients[i]);
  }
  if (data) XFree(data);
}

static int ignore_errors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;  // windows come and go while we look at them
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "map_watch: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(display);
  Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
  XSelectInput(display, root, PropertyChangeMask);
  watch_client_list(display, root, client_list);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == PropertyNotify && event.xproperty.atom == client_list)
      watch_client_list(display, root, client_list);
    else if (event.type == MapNotify && is_client(event.xmap.window))
      report_mapped(display, event.xmap.window);
  }
}
