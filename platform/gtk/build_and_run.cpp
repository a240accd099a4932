// Building the application on GTK and running its event loop.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "platform/core/builder.h"
#include "platform/gtk/browsing_data.h"
#include "platform/gtk/command_channel.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/install_mode.h"
#include "platform/gtk/page_route.h"
#include "platform/gtk/platform_pages.h"

namespace platform {

namespace {

// Exit status after a failed setup step.
constexpr int setup_failure_status = 101;

// Everything the running application needs; it lives until the process ends.
struct RunningApp {
  Builder builder;
  Context context;
  std::unique_ptr<assets::AssetSource> pages;  // the application's and the platform's
  std::unique_ptr<gtk::PageRoute> route;
  std::shared_ptr<gtk::GtkApp> app;
  int exit_status = 0;
};

void stop_after_setup_failure(RunningApp& running, const Error& error) {
  std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
               error.message.c_str());
  std::fflush(stderr);
  running.exit_status = setup_failure_status;
  gtk_main_quit();
}

gboolean run_setup_step(gpointer data) {
  auto& running = *static_cast<RunningApp*>(data);
  if (const auto& setup = running.builder.setup_step()) {
    // What the step's results do not depend on waits until it returns, so
    // that an outside page's load is requested first.
    running.app->hold_start_up_work();
    auto done = setup(running.app);
    running.app->release_start_up_work();
    if (!done) stop_after_setup_failure(running, done.error());
  }
  return G_SOURCE_REMOVE;
}

Result<std::shared_ptr<gtk::GtkApp>> create_app(RunningApp& running) {
  gtk::AppOptions options;
  options.context = &running.context;
  options.command_key = running.builder.command_key();
  options.command_handler = running.builder.command_handler();
  options.page_route = running.route.get();
  options.data_home = gtk::user_data_home();
  return gtk::GtkApp::create(std::move(options));
}

}  // namespace

Error build_and_run(Builder builder, Context context) {
  // Never freed: the process ends from inside the event loop.
  auto* running = new RunningApp{std::move(builder), std::move(context), nullptr, nullptr, nullptr, 0};
  // Window shapes, keep-above, taskbar hints, centring and the move-drag are
  // X11 facilities: in a Wayland session the program runs through Xwayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error(
        "cannot initialise GTK: no X11 display could be opened; an X11 display is needed (in a Wayland "
        "session, Xwayland), is DISPLAY set?");
  }
  gtk::apply_install_mode(running->context.config.install_mode, gtk::executable_folder());

  running->pages = gtk::with_platform_pages(*running->context.assets);
  auto route = gtk::PageRoute::start(gtk::PageRoute::Settings{
      running->context.config.local_page_host, running->pages.get(), &running->context.config.policy});
  if (!route) return route.error();
  running->route = std::move(route.value());

  auto app = create_app(*running);
  if (!app) return app.error();
  running->app = std::move(app.value());
  gtk::configure_web_extensions(running->app->web_context(), running->builder.command_key(),
                                running->context.global_page_scripts);

  running->app->on_last_window_destroyed([] { gtk_main_quit(); });
  g_idle_add(run_setup_step, running);
  gtk_main();
  std::exit(running->exit_status);
}

}  // namespace platform
