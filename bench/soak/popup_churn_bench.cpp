// The remote page opens 50 popups one after another, each closed once its
// page has loaded: the even ones by window.close() in their own page, the
// odd ones as their close button closes them. Prints how many opened, closed
// and had their view freed, the top-level windows and web processes before
// and after, and the UI process's memory before and after. Goal: every popup
// opened, closed and freed, no window or web process left behind, and the
// memory within 10 % of what it was before.

#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "bench/soak/shell_under_load.h"
#include "tests/support/toplevel_windows.h"

namespace {

constexpr int total_popups = 50;
constexpr double allowed_growth_percent = 10.0;

struct ProcessEntry {
  pid_t parent = 0;
  std::string name;
};

ProcessEntry read_process(const std::filesystem::path& folder) {
  std::ifstream stat(folder / "stat");
  std::string line;
  std::getline(stat, line);
  ProcessEntry entry;
  const auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return entry;
  entry.name = line.substr(open + 1, close - open - 1);
  entry.parent = static_cast<pid_t>(std::atol(line.c_str() + close + 4));  // ") S <ppid>"
  return entry;
}

// Web processes among this process's descendants.
int web_processes() {
  std::map<pid_t, ProcessEntry> processes;
  for (const auto& folder : std::filesystem::directory_iterator("/proc")) {
    const std::string name = folder.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    processes[static_cast<pid_t>(std::stol(name))] = read_process(folder.path());
  }
  int count = 0;
  for (const auto& [pid, entry] : processes) {
    if (entry.name.find("WebProces") == std::string::npos) continue;
    for (pid_t up = entry.parent; up > 1 && processes.contains(up); up = processes[up].parent) {
      if (up == getpid()) {
        ++count;
        break;
      }
    }
  }
  return count;
}

struct Outcome {
  int opened = 0, closed = 0, freed = 0;
};

void count_freed(gpointer outcome, GObject*) { ++static_cast<Outcome*>(outcome)->freed; }

WebKitWebView* loaded_view_of(GtkWindow* window) {
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  const gchar* uri = webkit_web_view_get_uri(view);
  const bool loaded = gtk_widget_get_visible(GTK_WIDGET(window)) && !webkit_web_view_is_loading(view) &&
                      uri != nullptr && g_str_has_suffix(uri, "popup");
  return loaded ? view : nullptr;
}

// One popup from a click's worth of gesture in the remote page, closed once loaded.
void open_and_close(soak::ShellUnderLoad& shell, int index, Outcome& outcome) {
  const auto before = test_support::toplevel_windows();
  const std::string open = "window.open('" + shell.remote_page() + "?popup', 'popup" + std::to_string(index) +
                           "', 'width=400,height=300'); return 0;";
  shell.call(shell.pellux(), open);
  GtkWindow* popup = nullptr;
  WebKitWebView* view = nullptr;
  soak::run_until(
      [&] {
        for (GtkWindow* window : test_support::toplevel_windows()) {
          if (!before.contains(window)) popup = window;
        }
        view = popup != nullptr ? loaded_view_of(popup) : nullptr;
        return view != nullptr;
      },
      std::chrono::seconds(60));
  if (view == nullptr) return;
  ++outcome.opened;
  g_object_weak_ref(G_OBJECT(view), count_freed, &outcome);
  const int freed_before = outcome.freed;
  if (index % 2 == 0) {
    shell.call(view, "setTimeout(() => window.close(), 0); return 0;");
  } else {
    gtk_window_close(popup);
  }
  if (soak::run_until(
          [&] { return !test_support::toplevel_windows().contains(popup) && outcome.freed > freed_before; },
          std::chrono::seconds(60)))
    ++outcome.closed;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  soak::ShellUnderLoad shell;
  shell.settle(2000);
  const auto windows_before = test_support::toplevel_windows().size();
  const int processes_before = web_processes();
  const soak::Memory before = soak::ui_process_memory();

  Outcome outcome;
  for (int index = 0; index < total_popups; ++index) open_and_close(shell, index, outcome);
  shell.settle(2000);
  const auto windows_after = test_support::toplevel_windows().size();
  const int processes_after = web_processes();
  const soak::Memory after = soak::ui_process_memory();

  const double growth =
      100.0 * (static_cast<double>(after.rss_kib) / static_cast<double>(before.rss_kib) - 1.0);
  std::printf("popups: %d of %d opened, %d closed, %d views freed\n", outcome.opened, total_popups,
              outcome.closed, outcome.freed);
  std::printf("top-level windows: %zu before, %zu after; web processes: %d before, %d after\n",
              windows_before, windows_after, processes_before, processes_after);
  std::printf("UI process RSS: %.1f MiB before, %.1f MiB after (%+.1f %%; peak %.1f MiB)\n",
              soak::mib(before.rss_kib), soak::mib(after.rss_kib), growth, soak::mib(after.peak_kib));
  const bool held = outcome.opened == total_popups && outcome.closed == total_popups &&
                    outcome.freed == total_popups && windows_after == windows_before &&
                    processes_after <= processes_before && growth <= allowed_growth_percent;
  std::printf("goal (all closed and freed, nothing left behind, within 10 %%): %s\n",
              held ? "met" : "NOT met");
  return held ? 0 : 1;
}
