/*
 * Reveals the main window once a page load reports the finished stage: main is shown and focused,
 * then the splash is asked to close, and a window that cannot be found is skipped.
 */
#include "src/lib/labels.h"
#include "src/lib/shell.h"

namespace shell {

void reveal_main(platform::App& app) {
  if (auto main = app.get_window(labels::main_window)) {
    // Failures are ignored: each step runs regardless.
    (void)main->show();
    (void)main->set_focus();
  }
  if (auto splash = app.get_webview_window(labels::splash)) (void)splash->request_close();
}

platform::PageLoadHandler make_page_load_handler(platform::AppHandle app) {
  return [app = std::move(app)](platform::ViewHandle view, const platform::PageLoadPayload& payload) {
    if (payload.stage == platform::PageLoadStage::finished) reveal_main(*app);
    view.reset();
  };
}

}  // namespace shell
