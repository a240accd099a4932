/*
 * Keeps one notice window for the whole process, created on first use, with a vertical box holding
 * one row per download. DownloadRow::add creates the window if needed, appends a row with a
 * wrapping, selectable label and an "Open Folder" button, and shows the window. The show_ methods
 * rewrite that row's label as the download advances. The button opens the row's folder through the
 * desktop's default handler and appends any failure to the label.
 */
#include "platform/gtk/download_notice.h"

#include <memory>
#include <vector>

#include "platform/gtk/default_opener.h"

namespace platform::gtk {

namespace {

// Created once by the_notice_window and never destroyed; notice_rows is the box inside it that
// receives every row.
GtkWidget* notice_window = nullptr;
GtkWidget* notice_rows = nullptr;

// Rows live as long as the process, as the hidden window keeps their widgets.
std::vector<std::unique_ptr<DownloadRow>>& all_rows() {
  // Rows are held through unique_ptr so their addresses stay fixed as the vector grows; the click
  // handlers and open callbacks keep raw pointers to them.
  static std::vector<std::unique_ptr<DownloadRow>> rows;
  return rows;
}

std::string quoted(const std::string& name) { return "\u201c" + name + "\u201d"; }

GtkWidget* the_notice_window() {
  if (notice_window != nullptr) return notice_window;
  notice_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(notice_window), "Downloads");
  gtk_window_set_default_size(GTK_WINDOW(notice_window), 480, -1);
  gtk_window_set_type_hint(GTK_WINDOW(notice_window), GDK_WINDOW_TYPE_HINT_DIALOG);
  // The keys stay where the person is typing.
  gtk_window_set_focus_on_map(GTK_WINDOW(notice_window), FALSE);
  gtk_container_set_border_width(GTK_CONTAINER(notice_window), 12);
  // gtk_widget_hide_on_delete returns TRUE, so closing hides the window instead of destroying it,
  // and notice_window and notice_rows stay valid.
  g_signal_connect(notice_window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  notice_rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_add(GTK_CONTAINER(notice_window), notice_rows);
  return notice_window;
}

}  // namespace

DownloadRow::DownloadRow(std::string name, std::string folder)
    : name_(std::move(name)), folder_(std::move(folder)) {}

DownloadRow& DownloadRow::add(GtkWindow* near, const std::string& name, const std::string& folder) {
  GtkWidget* window = the_notice_window();
  // The constructor is private, so the row is built with new here rather than through
  // std::make_unique.
  auto& row = *all_rows().emplace_back(new DownloadRow(name, folder));
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  row.text_ = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(row.text_), 0);
  gtk_label_set_line_wrap(GTK_LABEL(row.text_), TRUE);
  gtk_label_set_selectable(GTK_LABEL(row.text_), TRUE);
  GtkWidget* open = gtk_button_new_with_mnemonic("Open _Folder");
  // &row stays valid because rows are never removed.
  g_signal_connect(open, "clicked", G_CALLBACK(on_open_folder), &row);
  gtk_box_pack_start(GTK_BOX(line), row.text_, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(line), open, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(notice_rows), line, FALSE, FALSE, 0);
  row.show_progress(0);
  // Each new download moves the window's parent to the window of the view that started it.
  if (near != nullptr) gtk_window_set_transient_for(GTK_WINDOW(window), near);
  // This also shows the window again after it was hidden by closing.
  gtk_widget_show_all(window);
  return row;
}

void DownloadRow::show_progress(int percent) {
  const std::string text =
      "Downloading " + quoted(name_) + " into " + folder_ + " \u2026 " + std::to_string(percent) + " %";
  gtk_label_set_text(GTK_LABEL(text_), text.c_str());
}

void DownloadRow::show_saved(const std::string& path) {
  // The base name of the final path is the name actually used, such as "report (2).csv", which can
  // differ from name_.
  g_autofree char* name = g_path_get_basename(path.c_str());
  const std::string text = "Saved " + quoted(name) + " in " + folder_;
  gtk_label_set_text(GTK_LABEL(text_), text.c_str());
}

void DownloadRow::show_failure(const std::string& reason) {
  const std::string text = quoted(name_) + " was not saved in " + folder_ + ": " + reason;
  gtk_label_set_text(GTK_LABEL(text_), text.c_str());
}

void DownloadRow::on_open_folder(GtkButton*, gpointer data) {
  auto* row = static_cast<DownloadRow*>(data);
  // The callback can run after this returns; row is still valid then, because rows live until the
  // process ends.
  open_with_default_handler(row->folder_, [row](const Status& opened) {
    if (opened) return;
    // Keep the current text and add the failure on a new line below it.
    const std::string text = std::string(gtk_label_get_text(GTK_LABEL(row->text_))) +
                             "\nThe folder did not open: " + opened.error().message;
    gtk_label_set_text(GTK_LABEL(row->text_), text.c_str());
  });
}

}  // namespace platform::gtk
