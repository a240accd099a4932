#pragma once
// The notice of downloads: one small window of the program's own, not one of
// the application's windows, with a row for each download of this run that
// names the file and its folder, says how it went and opens the folder.
// Closing the window hides it; the next download shows it again.

#include <gtk/gtk.h>

#include <string>

namespace platform::gtk {

class DownloadRow {
 public:
  // A new row for a download starting into folder, shown above near (the
  // window of the view that started it) when given.
  static DownloadRow& add(GtkWindow* near, const std::string& name, const std::string& folder);

  void show_progress(int percent);
  void show_saved(const std::string& path);
  void show_failure(const std::string& reason);

 private:
  DownloadRow(std::string name, std::string folder);
  static void on_open_folder(GtkButton* button, gpointer data);

  std::string name_;
  std::string folder_;
  GtkWidget* text_ = nullptr;
};

}  // namespace platform::gtk
