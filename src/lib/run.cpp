#include <cstdio>
#include <cstdlib>
#include <optional>

#include "config/assets/embedded_assets.h"
#include "config/context/context.h"
#include "platform/core/builder.h"
#include "platform/core/thread.h"
#include "src/lib/shell.h"

namespace shell {

namespace {

// Set explicitly so that no default or environment setting changes it.
constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
constexpr const char* context_thread_name = "gen-app-context";  // Linux allows 15 characters

[[noreturn]] void fatal_stop(const char* message, const std::string& error) {
  std::fprintf(stderr, "%s: %s\n", message, error.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// Builds the context on its own thread and waits for it.
platform::Context build_context_on_worker(platform::assets::EmbeddedAssets assets) {
  std::optional<platform::Context> context;
  auto worker = platform::spawn_thread(context_thread_name, context_thread_stack_size, [&context, assets] {
    auto built = config::build_context(assets);
    if (built) context.emplace(std::move(built).value());
  });
  if (!worker) fatal_stop("unable to create thread with 8MiB stack", worker.error().message);
  const platform::Status joined = worker.value().join();
  if (!joined || !context) {
    // The builder has reported the cause itself.
    std::fputs("creating the generated application context failed\n", stderr);
    std::fflush(stderr);
    std::exit(101);
  }
  return std::move(*context);
}

}  // namespace

void run() {
  auto builder = platform::Builder::create();
  builder.invoke_handler(handle_command).setup(setup_app);
  const platform::assets::EmbeddedAssets assets = config::embedded_assets();
  platform::Context context = build_context_on_worker(assets);
  const platform::Error error = platform::build_and_run(std::move(builder), std::move(context));
  fatal_stop("error while running Dravent Pellux", error.message);
}

}  // namespace shell
