#include "platform/gtk/default_opener.h"

#include <glib.h>
#include <sys/wait.h>

#include <string>

namespace platform::gtk {

namespace {

Error exit_failure(int wait_status) {
  if (WIFEXITED(wait_status)) {
    return make_error("the default opener exited with status " + std::to_string(WEXITSTATUS(wait_status)));
  }
  if (WIFSIGNALED(wait_status)) {
    return make_error("the default opener was ended by signal " + std::to_string(WTERMSIG(wait_status)));
  }
  return make_error("the default opener ended abnormally");
}

}  // namespace

Status open_with_xdg_open(std::string_view text) {
  // argv entries end at the first zero byte; refuse rather than open a prefix.
  if (text.find('\0') != std::string_view::npos) {
    return make_error("failed to open with the default opener: the text contains a zero byte");
  }
  std::string program = "xdg-open";
  std::string argument(text);
  char* argv[] = {program.data(), argument.data(), nullptr};
  int wait_status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                    &wait_status, &error)) {
    std::string message = "failed to start the default opener: ";
    message += error->message;
    g_error_free(error);
    return make_error(message);
  }
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) return exit_failure(wait_status);
  return {};
}

}  // namespace platform::gtk
