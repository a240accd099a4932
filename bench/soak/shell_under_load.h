#pragma once
// The program's windows on the real GTK backend: "main" with the packaged
// title-bar page and a "pellux" view of a loopback http page, the program's
// context (grant, pages, policy) and the shell's own command handler. The
// benchmarks drive the pages with scripts and read the UI process's memory.

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/command.h"
#include "platform/core/context.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/page_route.h"
#include "tests/bridge/fixture_server.h"

namespace soak {

using platform::Json;

struct Memory {
  std::int64_t rss_kib = 0;   // VmRSS
  std::int64_t peak_kib = 0;  // VmHWM
};

// This process's memory; it is the UI process.
Memory ui_process_memory();

inline double mib(std::int64_t kib) { return static_cast<double>(kib) / 1024.0; }

// Runs the event loop until `done` holds (true) or `limit` has passed (false).
bool run_until(const std::function<bool()>& done, std::chrono::seconds limit);

class ShellUnderLoad {
 public:
  // Needs gtk_init; fails the process with a message when anything is missing.
  ShellUnderLoad();

  WebKitWebView* titlebar() const { return titlebar_; }
  WebKitWebView* pellux() const { return pellux_; }
  std::string remote_page() const { return server_.origin() + "/app"; }

  // Loads `uri` in the view and waits for the finished stage; false on time-out.
  bool load(WebKitWebView* view, const std::string& uri);
  // Runs `body` as an async function in the view's page and returns its
  // value as JSON (null and a message on stderr when it fails).
  Json call(WebKitWebView* view, const std::string& body);
  // Runs the event loop for a while.
  void settle(int milliseconds);

 private:
  bridge_test::FixtureServer server_;
  platform::Context context_;
  std::unique_ptr<platform::gtk::PageRoute> route_;
  std::shared_ptr<platform::gtk::GtkApp> app_;
  WebKitWebView* titlebar_ = nullptr;
  WebKitWebView* pellux_ = nullptr;
};

}  // namespace soak
