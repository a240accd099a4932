/*
 * Checks a link or an absolute path and asks GIO to launch the desktop's default handler for it
 * asynchronously. launchable_address accepts an address with a scheme as it stands, converts an
 * absolute path to a file: address and refuses anything else. open_with_default_handler keeps the
 * callback in a heap PendingLaunch and passes a GDK launch context when there is a display.
 * on_launched takes the PendingLaunch back and reports either success or GIO's error text.
 */
#include "platform/gtk/default_opener.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <memory>

namespace platform::gtk {

namespace {

constexpr std::string_view failure_prefix = "failed to open with the default handler: ";

Error opener_failure(std::string_view reason) {
  std::string message(failure_prefix);
  message.append(reason);
  return make_error(message);
}

struct PendingLaunch {
  std::function<void(const Status&)> done;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  // Take ownership of the PendingLaunch allocated in open_with_default_handler, so it is freed on
  // both outcomes.
  const std::unique_ptr<PendingLaunch> pending(static_cast<PendingLaunch*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error) != FALSE) {
    pending->done(Status{});
    return;
  }
  const Error failure = opener_failure(error->message);
  g_error_free(error);
  pending->done(failure);
}

// Startup notification and the display for the launched program.
GAppLaunchContext* launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  // Without a default display the launch goes ahead with no context.
  return display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
}

}  // namespace

Result<std::string> launchable_address(std::string_view text) {
  // A C string ends at the first zero byte; refuse rather than open a prefix.
  if (text.find('\0') != std::string_view::npos) return opener_failure("the text contains a zero byte");
  const std::string owned(text);
  g_autofree char* scheme = g_uri_parse_scheme(owned.c_str());
  if (scheme != nullptr) return owned;  // begins with a letter: never an option
  if (g_path_is_absolute(owned.c_str())) {
    GError* error = nullptr;
    g_autofree char* address = g_filename_to_uri(owned.c_str(), nullptr, &error);
    if (address == nullptr) {
      const Error failure = opener_failure(error->message);
      g_error_free(error);
      return failure;
    }
    return std::string(address);
  }
  return opener_failure("the text is neither an address with a scheme nor an absolute file path");
}

void open_with_default_handler(std::string_view text, std::function<void(const Status&)> done) {
  auto address = launchable_address(text);
  if (!address) {
    done(address.error());
    return;
  }
  GAppLaunchContext* context = launch_context();
  g_app_info_launch_default_for_uri_async(address.value().c_str(), context, nullptr, on_launched,
                                          new PendingLaunch{std::move(done)});
  if (context != nullptr) g_object_unref(context);
}

}  // namespace platform::gtk
