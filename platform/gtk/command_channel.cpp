/*
 * Receives command messages from the web process extension on a view, decodes them and hands each
 * one to a handler, together with a responder that answers the message's reply. Copies of a
 * responder share one PendingReply. The answer is sent through the default main context and is
 * dropped when the view has already gone. An exception from the handler becomes a rejection, and a
 * message that cannot be decoded is refused through the same responder. The file also points the
 * engine at the extension folder beside the executable and passes the extension the command key
 * and the global page scripts.
 */
#include "platform/gtk/command_channel.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "platform/gtk/webext/command_message.h"
#include "platform/gtk/webext/messages.h"

namespace platform::gtk {

namespace {

// The message awaiting its one reply, and the view it came through: a view
// that is gone by the time of the answer is answered nowhere.
class PendingReply {
 public:
  PendingReply(WebKitWebView* view, WebKitUserMessage* message)
      : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {
    g_weak_ref_init(&view_, view);
  }
  ~PendingReply() {
    g_weak_ref_clear(&view_);
    g_object_unref(message_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(bool fulfilled, const Json& value) {
    // The weak ref gives a strong reference, or null once the view is finalized; g_autoptr
    // releases that reference on return.
    g_autoptr(WebKitWebView) view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
    if (view == nullptr) return;
    webkit_user_message_send_reply(
        message_, webkit_user_message_new(messages::reply_name, encode_reply(fulfilled, value)));
  }

 private:
  GWeakRef view_;
  WebKitUserMessage* message_;
};

struct SendOnMainThread {
  std::shared_ptr<PendingReply> reply;
  bool fulfilled;
  Json value;
};

// Runs once on the main context; free_send_job deletes the job afterwards.
gboolean send_on_main_thread(gpointer data) {
  auto* job = static_cast<SendOnMainThread*>(data);
  job->reply->send(job->fulfilled, job->value);
  return G_SOURCE_REMOVE;
}

void free_send_job(gpointer data) { delete static_cast<SendOnMainThread*>(data); }

std::shared_ptr<Responder> make_responder(WebKitWebView* view, WebKitUserMessage* message) {
  auto reply = std::make_shared<PendingReply>(view, message);
  // The lambda captures the shared_ptr, so the PendingReply lives while any copy of the responder
  // or any queued job still holds it.
  return std::make_shared<Responder>([reply](bool fulfilled, const Json& value) {
    // WebKit is used on the main thread only; there this runs at once.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, send_on_main_thread,
                               new SendOnMainThread{reply, fulfilled, value}, free_send_job);
  });
}

void deliver(const ChannelRequestHandler& handler, ChannelRequest request) {
  // Copy the responder before the request is moved into the handler, so the catch below can still
  // reject through it.
  const std::shared_ptr<Responder> responder = request.responder;
  try {
    handler(std::move(request));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "command channel: the command handler failed: %s\n", error.what());
    responder->reject("internal error while handling the command");
  }
}

gboolean on_user_message_received(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  // Returning FALSE for other message names leaves them to other handlers of the signal.
  if (g_strcmp0(webkit_user_message_get_name(message), messages::command_name) != 0) return FALSE;
  const auto& handler = *static_cast<const ChannelRequestHandler*>(data);
  // The responder is made before decoding, so a malformed message is still answered, with the
  // decoding error.
  std::shared_ptr<Responder> responder = make_responder(view, message);
  Result<DecodedCommand> decoded = decode_command_message(webkit_user_message_get_parameters(message));
  if (!decoded) {
    std::fprintf(stderr, "command channel: refused a command message: %s\n", decoded.error().message.c_str());
    responder->reject(decoded.error().message);
    return TRUE;
  }
  DecodedCommand command = std::move(decoded).value();
  deliver(handler, ChannelRequest{std::move(command.name), std::move(command.arguments),
                                  std::move(command.key), std::move(command.origin), std::move(responder)});
  return TRUE;
}

// The destroy notify of the connection deletes the heap copy of the handler made in
// attach_command_channel.
void free_handler(gpointer data, GClosure*) { delete static_cast<ChannelRequestHandler*>(data); }

std::string executable_folder() {
  // This relies on /proc/self/exe. When it cannot be read, the result is ".", so the extension
  // folder becomes "./web-extensions", relative to the working directory.
  g_autofree char* executable = g_file_read_link("/proc/self/exe", nullptr);
  if (executable == nullptr) return ".";
  g_autofree char* folder = g_path_get_dirname(executable);
  return folder;
}

GVariant* initialization_data(std::string_view command_key,
                              const std::optional<std::vector<std::string_view>>& global_page_scripts) {
  GVariantBuilder scripts;
  g_variant_builder_init(&scripts, G_VARIANT_TYPE_STRING_ARRAY);
  if (global_page_scripts) {
    // Each script is copied into a std::string to get a NUL-terminated string, because a
    // string_view need not end in one.
    for (std::string_view script : *global_page_scripts)
      g_variant_builder_add(&scripts, "s", std::string(script).c_str());
  }
  // The result is a tuple of the command key and the array of scripts, in the order "(sas)".
  return g_variant_new("(sas)", std::string(command_key).c_str(), &scripts);
}

}  // namespace

std::string web_extensions_directory() { return executable_folder() + "/web-extensions"; }

void configure_web_extensions(WebKitWebContext* context, std::string_view command_key,
                              const std::optional<std::vector<std::string_view>>& global_page_scripts) {
  webkit_web_context_set_web_extensions_directory(context, web_extensions_directory().c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, initialization_data(command_key, global_page_scripts));
}

void attach_command_channel(WebKitWebView* view, ChannelRequestHandler handler) {
  // The handler moves to the heap and is deleted by free_handler when the connection goes away.
  g_signal_connect_data(view, "user-message-received", G_CALLBACK(on_user_message_received),
                        new ChannelRequestHandler(std::move(handler)), free_handler, GConnectFlags{});
}

}  // namespace platform::gtk
