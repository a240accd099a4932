/*
 * Follows each download of a web context from start to end. on_download_started attaches a
 * DownloadState to the download object, freed together with it, turns off overwriting and connects
 * four handlers. decide-destination picks the folder and a safe name, adds a notice row and points
 * the engine at a file in a fresh staging folder. received-data updates the row's percentage.
 * failed and finished remove the staging folder, and finished first moves a download that did not
 * fail to a free name in the download folder.
 */
#include "platform/gtk/downloads.h"

#include <cstdio>
#include <string>

#include "platform/gtk/download_files.h"
#include "platform/gtk/download_names.h"
#include "platform/gtk/download_notice.h"

namespace platform::gtk {

namespace {

constexpr char state_key[] = "platform-download-state";

// What one download needs from its start to its end; lives as long as the
// engine's download object.
struct DownloadState {
  std::string folder;
  std::string name;
  std::string staging;
  std::string refusal;  // why the download was cancelled before it began
  DownloadRow* row = nullptr;
  bool failed = false;
  int shown_percent = 0;

  // The engine's destination: the safe name inside the staging folder.
  std::string staged_file() const {
    g_autofree char* path = g_build_filename(staging.c_str(), name.c_str(), nullptr);
    return path;
  }
};

GtkWindow* window_of(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (view == nullptr) return nullptr;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // A view not yet inside a window has a toplevel that is not a GtkWindow, so the notice is then
  // shown without a parent.
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

void report_failure(DownloadState& state, const std::string& reason) {
  std::fprintf(stderr, "download of %s failed: %s\n", state.name.c_str(), reason.c_str());
  if (state.row != nullptr) state.row->show_failure(reason);
}

void refuse(WebKitDownload* download, DownloadState& state, std::string reason) {
  // The reason is stored before cancelling, so on_failed reports it instead of the engine's error
  // text.
  state.refusal = std::move(reason);
  webkit_download_cancel(download);
}

Result<std::string> prepare_staging(const std::string& folder) {
  if (auto made = ensure_download_folder(folder); !made) return made.error();
  return make_staging_folder(folder);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  // The configured folder may be null or the home folder itself; download_folder then falls back
  // to "<home>/Downloads".
  state.folder = download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  state.name = safe_download_name(suggested != nullptr ? suggested : "");
  // The row is added before the staging folder is made, so a refusal below can be shown on it.
  state.row = &DownloadRow::add(window_of(download), state.name, state.folder);
  auto staging = prepare_staging(state.folder);
  if (!staging) {
    refuse(download, state, staging.error().message);
    return TRUE;
  }
  state.staging = staging.value();
  // The destination must be given as a URI, so the staged path is converted to a file: address.
  g_autofree char* destination = g_filename_to_uri(state.staged_file().c_str(), nullptr, nullptr);
  if (destination == nullptr) {
    refuse(download, state, "the file name cannot be written as an address");
    return TRUE;
  }
  webkit_download_set_destination(download, destination);
  return TRUE;
}

void on_received_data(WebKitDownload* download, guint64, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  // Progress runs from 0 to 1 and is truncated: 0.427 gives 42. The label changes only when the
  // whole percentage changes.
  const int percent = static_cast<int>(webkit_download_get_estimated_progress(download) * 100);
  if (state.row == nullptr || percent == state.shown_percent) return;
  state.shown_percent = percent;
  state.row->show_progress(percent);
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  state.failed = true;
  // Staging is empty when the refusal came before the staging folder existed; then there is
  // nothing to remove.
  if (!state.staging.empty()) remove_staging_folder(state.staging);
  report_failure(state, state.refusal.empty() ? std::string(error->message) : state.refusal);
}

// Also emitted after "failed"; only a download that did not fail is placed.
void on_finished(WebKitDownload*, gpointer data) {
  auto& state = *static_cast<DownloadState*>(data);
  // An empty staging means decide-destination never got a staging folder, so there is nothing to
  // move or remove.
  if (state.staging.empty()) return;
  if (!state.failed) {
    auto placed = move_to_free_name(state.staged_file(), state.folder, state.name);
    if (placed)
      state.row->show_saved(placed.value());
    else
      report_failure(state, placed.error().message);
  }
  remove_staging_folder(state.staging);
}

void forget_state(gpointer data) { delete static_cast<DownloadState*>(data); }

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto* state = new DownloadState;
  // The state is deleted when the download object is finalized, so the pointer passed to the four
  // handlers stays valid as long as they can run.
  g_object_set_data_full(G_OBJECT(download), state_key, state, forget_state);
  // With overwriting off, the engine does not replace an existing file at the staging destination.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), state);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace

void handle_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace platform::gtk
