// The baseline for start-up measurements: one 1280x840 window holding one web
// view on the address given as the only argument, nothing else. Like the
// shell's main window, the window stays hidden while the view loads and is
// shown when the first load has finished. It prints "load-finished <ns>" and
// "mapped <ns>" on CLOCK_MONOTONIC, so that a watcher can line them up with
// its own clock.
#include <gtk/gtk.h>
#include <stdio.h>
#include <time.h>
#include <webkit2/webkit2.h>

static long long monotonic_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void mark(const char* what) {
  printf("%s %lld\n", what, monotonic_ns());
  fflush(stdout);
}

static gboolean on_map_event(GtkWidget* window, GdkEvent* event, gpointer data) {
  (void)event;
  (void)data;
  g_signal_handlers_disconnect_by_func(window, G_CALLBACK(on_map_event), NULL);
  mark("mapped");
  return FALSE;
}

static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, G_CALLBACK(on_load_changed), window);
  mark("load-finished");
  gtk_widget_show(GTK_WIDGET(window));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  mark("exec");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-webview");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_event), NULL);

  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
