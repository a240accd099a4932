// Prints "mapped <ns> <window> <width>x<height>" on CLOCK_MONOTONIC each time
// a client window that the window manager manages becomes viewable, so that
// start-up can be timed from outside the program. Prints "ready" once it
// watches. Runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MAX_SEEN 4096

static Window seen[MAX_SEEN];
static int seen_count;

static long long monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int already_seen(Window window) {
  for (int i = 0; i < seen_count; ++i)
    if (seen[i] == window) return 1;
  return 0;
}

// X reuses the ids of a client that has gone for the next one.
static void forget(Window window) {
  for (int i = 0; i < seen_count; ++i)
    if (seen[i] == window) {
      seen[i] = seen[--seen_count];
      return;
    }
}

static void report_mapped(Display *display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return;
  printf("mapped %lld 0x%lx %dx%d\n", monotonic_ns(), window, attributes.width, attributes.height);
  fflush(stdout);
}

// A window first seen already viewable was mapped before we could listen.
static void watch_client(Display *display, Window window) {
  if (already_seen(window) || seen_count == MAX_SEEN) return;
  seen[seen_count++] = window;
  XSelectInput(display, window, StructureNotifyMask);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
    report_mapped(display, window);
}

static void watch_client_list(Display *display, Window root, Atom client_list) {
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char *data = NULL;
  if (XGetWindowProperty(display, root, client_list, 0, 1024, False, XA_WINDOW, &type, &format,
                         &count, &remaining, &data) != Success || !data)
    return;
  Window *clients = (Window *)(void *)data;
  for (unsigned long i = 0; i < count; ++i) watch_client(display, clients[i]);
  XFree(data);
}

static int ignore_errors(Display *display, XErrorEvent *error) {
  (void)display;
  (void)error;
  return 0;  // windows come and go while we look at them
}

int main(void) {
  Display *display = XOpenDisplay(NULL);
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
    else if (event.type == MapNotify && already_seen(event.xmap.window))
      report_mapped(display, event.xmap.window);
    else if (event.type == DestroyNotify)
      forget(event.xdestroywindow.window);
  }
}
