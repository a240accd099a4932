#pragma once
// Every top-level GTK window of this process, shown or not.

#include <gtk/gtk.h>

#include <set>

namespace test_support {

inline std::set<GtkWindow*> toplevel_windows() {
  std::set<GtkWindow*> windows;
  GList* list = gtk_window_list_toplevels();
  for (GList* item = list; item != nullptr; item = item->next) windows.insert(GTK_WINDOW(item->data));
  g_list_free(list);
  return windows;
}

}  // namespace test_support
