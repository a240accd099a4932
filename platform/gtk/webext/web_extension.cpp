// The web process extension: defines the page bridge in every document of
// every frame and carries its commands to the view as user messages, each
// stamped with the security origin of the frame that sent it.

#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bridge/scripts.h"
#include "platform/gtk/webext/argument_limit.h"
#include "platform/gtk/webext/messages.h"
#include "platform/gtk/webext/origin.h"

namespace {

namespace messages = platform::gtk::messages;

struct ExtensionData {
  std::string key;
  std::vector<std::string> global_page_scripts;
};

// Set once at initialization and kept for the life of the web process.
ExtensionData* extension_data = nullptr;

// Which document currently owns a frame: a bridge may only speak for the
// document it was defined in, and only while that document's origin is the
// frame's origin.
struct DocumentStamp {
  guint64 serial = 0;
  std::string origin;
};
constexpr char document_stamp_key[] = "platform-bridge-document";
guint64 last_document_serial = 0;

// What the native post function of one document knows about its sender.
struct PostContext {
  GWeakRef frame;
  GWeakRef page;
  guint64 document_serial = 0;
};

void free_post_context(gpointer data) {
  auto* context = static_cast<PostContext*>(data);
  g_weak_ref_clear(&context->frame);
  g_weak_ref_clear(&context->page);
  delete context;
}

void free_document_stamp(gpointer data) { delete static_cast<DocumentStamp*>(data); }

std::string attested_origin(WebKitFrame* frame, guint64 document_serial) {
  const auto* stamp =
      static_cast<const DocumentStamp*>(g_object_get_data(G_OBJECT(frame), document_stamp_key));
  if (stamp == nullptr || stamp->serial != document_serial) return messages::opaque_origin;
  std::string now = platform::gtk::origin_of_uri(webkit_frame_get_uri(frame));
  if (now != stamp->origin) return messages::opaque_origin;
  return now;
}

void settle(JSCValue* settle_function, bool fulfilled, const char* json_text) {
  JSCValue* result = jsc_value_function_call(settle_function, G_TYPE_BOOLEAN, fulfilled, G_TYPE_STRING,
                                             json_text, G_TYPE_NONE);
  g_clear_object(&result);
  jsc_context_clear_exception(jsc_value_get_context(settle_function));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  g_autoptr(JSCValue) settle_function = static_cast<JSCValue*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  // No reply (a dropped request, or no one listening): the promise stays pending.
  if (reply == nullptr) return;
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(messages::reply_type)))
    return;
  gboolean fulfilled = FALSE;
  const char* json_text = nullptr;
  g_variant_get(parameters, "(b&s)", &fulfilled, &json_text);
  settle(settle_function, fulfilled != FALSE, json_text);
}

// The arguments as the message carries them (floating), or nullptr when
// they are larger than a command may carry; `length` is their size either
// way. Oversized arguments are refused here, so they never reach the UI
// process.
GVariant* argument_bytes(JSCValue* payload, bool raw, gsize& length) {
  if (raw && jsc_value_is_typed_array(payload)) {
    const void* data = jsc_value_typed_array_get_data(payload, &length);
    if (length > platform::gtk::max_command_argument_bytes) return nullptr;
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data, length, 1);
  }
  g_autoptr(GBytes) text = jsc_value_to_string_as_bytes(payload);
  length = g_bytes_get_size(text);
  if (length > platform::gtk::max_command_argument_bytes) return nullptr;
  return g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, text, TRUE);
}

// Rejects the page's promise with `text`, which needs no JSON escaping.
void refuse_in_page(JSCValue* settle_function, const std::string& text) {
  settle(settle_function, false, ("\"" + text + "\"").c_str());
}

// post(name, payload, raw, key, settle): called by the bridge in the page.
void on_post(JSCValue* name, JSCValue* payload, gboolean raw, const char* key, JSCValue* settle_function,
             gpointer data) {
  auto* context = static_cast<PostContext*>(data);
  if (!jsc_value_is_function(settle_function)) return;
  g_autoptr(GBytes) name_bytes = jsc_value_to_string_as_bytes(name);
  gsize name_length = 0;
  const auto* name_data = static_cast<const char*>(g_bytes_get_data(name_bytes, &name_length));
  if (name_length > 0 && std::memchr(name_data, '\0', name_length) != nullptr) {
    refuse_in_page(settle_function, "the command name contains a NUL character");
    return;
  }
  g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&context->frame));
  g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(&context->page));
  if (frame == nullptr || page == nullptr) return;

  gsize argument_length = 0;
  GVariant* arguments = argument_bytes(payload, raw != FALSE, argument_length);
  if (arguments == nullptr) {
    refuse_in_page(settle_function, platform::gtk::oversized_arguments_text(argument_length));
    return;
  }
  const std::string origin = attested_origin(frame, context->document_serial);
  const std::string name_text(name_data != nullptr ? name_data : "", name_length);
  GVariant* parameters = g_variant_new("(s@aybss)", name_text.c_str(), arguments, raw,
                                       key != nullptr ? key : "", origin.c_str());
  WebKitUserMessage* message = webkit_user_message_new(messages::command_name, parameters);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(settle_function));
}

void report_exception(JSCContext* context, const char* what) {
  JSCException* exception = jsc_context_get_exception(context);
  if (exception == nullptr) return;
  g_printerr("web extension: %s failed: %s\n", what, jsc_exception_get_message(exception));
  jsc_context_clear_exception(context);
}

DocumentStamp* stamp_new_document(WebKitFrame* frame) {
  auto* stamp =
      new DocumentStamp{++last_document_serial, platform::gtk::origin_of_uri(webkit_frame_get_uri(frame))};
  g_object_set_data_full(G_OBJECT(frame), document_stamp_key, stamp, free_document_stamp);
  return stamp;
}

void define_bridge(JSCContext* js, WebKitWebPage* page, WebKitFrame* frame, guint64 document_serial) {
  const std::string_view source = platform::bridge::bridge_script();
  g_autoptr(JSCValue) installer = jsc_context_evaluate_with_source_uri(
      js, source.data(), static_cast<gssize>(source.size()), "bridge.js", 1);
  if (!jsc_value_is_function(installer)) {
    report_exception(js, "defining the page bridge");
    return;
  }
  auto* context = new PostContext{};
  g_weak_ref_init(&context->frame, frame);
  g_weak_ref_init(&context->page, page);
  context->document_serial = document_serial;
  g_autoptr(JSCValue) post =
      jsc_value_new_function(js, "post", G_CALLBACK(on_post), context, free_post_context, G_TYPE_NONE, 5,
                             JSC_TYPE_VALUE, JSC_TYPE_VALUE, G_TYPE_BOOLEAN, G_TYPE_STRING, JSC_TYPE_VALUE);
  g_autoptr(JSCValue) defined = jsc_value_function_call(installer, JSC_TYPE_VALUE, post, G_TYPE_STRING,
                                                        extension_data->key.c_str(), G_TYPE_NONE);
  report_exception(js, "defining the page bridge");
}

void run_global_page_scripts(JSCContext* js) {
  for (const std::string& script : extension_data->global_page_scripts) {
    g_autoptr(JSCValue) result = jsc_context_evaluate_with_source_uri(
        js, script.data(), static_cast<gssize>(script.size()), "global-page-script.js", 1);
    report_exception(js, "a global page script");
  }
}

// Alt+Left and Alt+Right: the engine counts them as handled by the page
// whether or not a handler of the page took them, so the view never gets
// them back. A listener in a world of its own, which the page can neither
// see nor remove, reports those that no handler prevented. Capturing at
// the window it runs before the page's handlers; whether one of them
// prevented the default is known once the dispatch is over.
constexpr char history_key_watcher[] = R"js(((report) => {
  addEventListener("keydown", (event) => {
    if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    const back = event.key === "ArrowLeft";
    setTimeout(() => { if (!event.defaultPrevented) report(back); }, 0);
  }, true);
})
)js";

WebKitScriptWorld* history_key_world = nullptr;  // kept for the life of the web process

void free_weak_page(gpointer data) {
  auto* page = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(page);
  delete page;
}

void on_history_key(gboolean back, gpointer data) {
  g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
  if (page == nullptr) return;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(messages::history_key_name, g_variant_new("(b)", back)), nullptr, nullptr,
      nullptr);
}

void watch_history_keys(WebKitWebPage* page, WebKitFrame* frame) {
  g_autoptr(JSCContext) js = webkit_frame_get_js_context_for_script_world(frame, history_key_world);
  g_autoptr(JSCValue) installer = jsc_context_evaluate_with_source_uri(
      js, history_key_watcher, static_cast<gssize>(sizeof history_key_watcher - 1), "history-keys.js", 1);
  if (!jsc_value_is_function(installer)) {
    report_exception(js, "watching the history keys");
    return;
  }
  auto* weak_page = new GWeakRef;
  g_weak_ref_init(weak_page, page);
  g_autoptr(JSCValue) report = jsc_value_new_function(js, "report", G_CALLBACK(on_history_key), weak_page,
                                                      free_weak_page, G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
  g_autoptr(JSCValue) installed = jsc_value_function_call(installer, JSC_TYPE_VALUE, report, G_TYPE_NONE);
  report_exception(js, "watching the history keys");
}

// The engine keeps the window of a popup's initial empty document (which
// its opener may already hold) for the first document it loads when that
// one is of the opener's origin: the bridge defined in the empty document is
// still in place, fixed, and speaks from now on for the one that follows.
bool bridge_in_place(JSCContext* js) {
  g_autoptr(JSCValue) bridge =
      jsc_context_get_value(js, std::string(platform::bridge::bridge_global).c_str());
  return !jsc_value_is_undefined(bridge);
}

void stamp_successor_document(WebKitFrame* frame) {
  auto* stamp = static_cast<DocumentStamp*>(g_object_get_data(G_OBJECT(frame), document_stamp_key));
  if (stamp != nullptr) stamp->origin = platform::gtk::origin_of_uri(webkit_frame_get_uri(frame));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  g_autoptr(JSCContext) js = webkit_frame_get_js_context_for_script_world(frame, world);
  if (bridge_in_place(js)) {
    stamp_successor_document(frame);
    return;
  }
  const DocumentStamp* stamp = stamp_new_document(frame);
  define_bridge(js, page, frame, stamp->serial);
  run_global_page_scripts(js);
  watch_history_keys(page, frame);
}

bool is_http_uri(const char* uri) { return uri != nullptr && g_ascii_strncasecmp(uri, "http:", 5) == 0; }

// Tells the page route which view an http request comes from; replacing
// the header keeps a page from naming another view.
gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  if (headers == nullptr) return FALSE;
  if (!is_http_uri(webkit_uri_request_get_uri(request))) {
    soup_message_headers_remove(headers, messages::page_id_header);
    return FALSE;
  }
  const std::string id = std::to_string(webkit_web_page_get_id(page));
  soup_message_headers_replace(headers, messages::page_id_header, id.c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

bool read_initialization_data(const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (data == nullptr || !g_variant_is_of_type(data, G_VARIANT_TYPE(messages::init_type))) {
    g_printerr("web extension: initialization data missing or malformed; no page bridge\n");
    return false;
  }
  extension_data = new ExtensionData{};
  const char* key = nullptr;
  g_autoptr(GVariantIter) scripts = nullptr;
  g_variant_get(data, "(&sas)", &key, &scripts);
  extension_data->key = key;
  const char* script = nullptr;
  while (g_variant_iter_next(scripts, "&s", &script))
    extension_data->global_page_scripts.emplace_back(script);
  return true;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  if (!read_initialization_data(user_data)) return;
  history_key_world = webkit_script_world_new();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
