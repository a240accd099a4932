/*
 * Builds the program's real GTK windows for the soak benchmarks and provides the helpers that
 * drive them. The constructor serves a remote page from a loopback fixture server, builds the
 * context from the embedded assets, starts the page route, and creates the application with the
 * shell's command handler and a command key that it also hands to the web extensions. It then
 * opens "main" with a title-bar view and a remote view and waits for both to load. load, call and
 * settle all spin the default GLib main context through run_until, so page work and callbacks move
 * forward only while one of them runs.
 */
#include "bench/soak/shell_under_load.h"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "config/assets/embedded_assets.h"
#include "config/context/context.h"
#include "platform/gtk/command_channel.h"
#include "platform/gtk/gtk_view.h"
#include "src/lib/shell.h"

namespace soak {

namespace {

// Exit status 2 keeps a setup failure apart from the benchmarks' own results, which are 0 for a
// goal met and 1 for a goal missed.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "soak: %s\n", what.c_str());
  std::exit(2);
}

// A page of the size of a small application, with a little script.
const char* const remote_page_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>remote</title>
<style>body { margin: 0; background: #2b6cb0; font: 14px sans-serif; color: #fff; }</style>
<script>window.loadedAt = performance.now();</script></head>
<body><p>remote application</p><ul id="items"></ul>
<script>for (let i = 0; i < 200; ++i) {
  const item = document.createElement('li'); item.textContent = 'item ' + i; items.appendChild(item); }
</script></body></html>)";

// The downcast succeeds only for views made by the GTK backend; any other view ends the process
// here.
WebKitWebView* web_view_of(const platform::ViewHandle& view) {
  auto* gtk_view = dynamic_cast<platform::gtk::GtkAppView*>(view.get());
  if (gtk_view == nullptr) fail("a view is not a GTK view");
  return gtk_view->widget();
}

}  // namespace

// The 10 ms repeating timeout wakes the blocking g_main_context_iteration at least that often, so
// `done` and the deadline are rechecked even when no other event arrives. `done` is checked once
// before the loop, so a condition that already holds returns without iterating.
bool run_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = done();
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    reached = done();
  }
  g_source_remove(tick);
  return reached;
}

// Both fields are in kB; atoll skips the spaces after the colon and stops at " kB". A field that
// is absent stays 0.
Memory ui_process_memory() {
  std::ifstream status("/proc/self/status");
  Memory memory;
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) memory.rss_kib = std::atoll(line.c_str() + 6);
    if (line.starts_with("VmHWM:")) memory.peak_kib = std::atoll(line.c_str() + 6);
  }
  return memory;
}

ShellUnderLoad::ShellUnderLoad() {
  server_.add_page("/app", "text/html", remote_page_html);
  auto context = config::build_context(config::embedded_assets());
  if (!context) fail("the context: " + context.error().message);
  context_ = std::move(context).value();

  // The route receives pointers into context_, a member, so the context must be built first and
  // those pointers stay valid for the object's lifetime.
  auto route = platform::gtk::PageRoute::start(
      {context_.config.local_page_host, context_.assets.get(), &context_.config.policy});
  if (!route) fail("the page route: " + route.error().message);
  route_ = std::move(route).value();

  // The same key goes into the application options and into configure_web_extensions below.
  const std::string key = "soak-key-0123456789a";
  platform::gtk::AppOptions options;
  options.context = &context_;
  options.command_key = key;
  options.command_handler = shell::handle_command;
  options.page_route = route_.get();
  // Including the pid gives each concurrent run its own data folder.
  options.data_home = std::string(g_get_tmp_dir()) + "/soak-bench-" + std::to_string(getpid());
  auto app = platform::gtk::GtkApp::create(std::move(options));
  if (!app) fail("the application: " + app.error().message);
  app_ = std::move(app).value();
  // This runs before any view is added, so the pages in the views load with the extensions already
  // configured.
  platform::gtk::configure_web_extensions(app_->web_context(), key, context_.global_page_scripts);

  platform::WindowAttributes attributes;
  attributes.title = "soak";
  attributes.inner_size = {1000, 700};
  auto main = app_->create_window("main", attributes);
  if (!main) fail("the window: " + main.error().message);
  auto titlebar = app_->add_child_view(
      *main.value(), {"titlebar", platform::PackagedPage{"titlebar.html"}, {0, 0}, {1000, 38}, {}});
  if (!titlebar) fail("the title bar: " + titlebar.error().message);
  titlebar_ = web_view_of(titlebar.value());
  // std::get throws if the parse result holds anything other than a Url.
  auto remote = platform::url::parse(remote_page());
  auto pellux = app_->add_child_view(
      *main.value(), {"pellux", std::get<platform::url::Url>(remote), {0, 38}, {1000, 662}, {}});
  if (!pellux) fail("the remote view: " + pellux.error().message);
  pellux_ = web_view_of(pellux.value());
  if (!run_until(
          [&] { return !webkit_web_view_is_loading(titlebar_) && !webkit_web_view_is_loading(pellux_); },
          std::chrono::seconds(60)))
    fail("the pages did not load");
}

bool ShellUnderLoad::load(WebKitWebView* view, const std::string& uri) {
  bool finished = false;
  // The handler is connected before the load starts so that a quick finish is not missed, and it
  // is disconnected afterwards because it holds the address of the local `finished`.
  const gulong handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
      }),
      &finished);
  webkit_web_view_load_uri(view, uri.c_str());
  const bool done = run_until([&] { return finished; }, std::chrono::seconds(60));
  g_signal_handler_disconnect(view, handler);
  return done;
}

Json ShellUnderLoad::call(WebKitWebView* view, const std::string& body) {
  struct Pending {
    bool done = false;
    Json value;
  } pending;
  // The -1 length means body ends with a NUL; the four nulls mean no arguments, no script world,
  // no source URI and no cancellable.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Pending*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // done is set before the error check, so a failed script still ends the wait and leaves
        // `value` as JSON null.
        out->done = true;
        if (value == nullptr) {
          std::fprintf(stderr, "soak: a script failed: %s\n", error != nullptr ? error->message : "?");
          g_clear_error(&error);
          return;
        }
        g_autofree char* json = jsc_value_to_json(value, 0);
        out->value = json != nullptr ? Json::parse(json) : Json();
        g_object_unref(value);
      },
      &pending);
  // Exiting, rather than returning, keeps the pending callback from ever running after this frame,
  // whose `pending` it points to, is gone.
  if (!run_until([&] { return pending.done; }, std::chrono::seconds(300))) fail("a script never settled");
  return pending.value;
}

void ShellUnderLoad::settle(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The 60 s limit caps the wait, so a request above 60,000 ms ends after about 60 s.
  run_until([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::seconds(60));
}

}  // namespace soak
