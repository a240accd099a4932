/*
 * Drives WebKit views in tests through one shared ephemeral web context whose network proxy is a
 * page route serving the fixture asset table. run_until spins the default main context until a
 * predicate holds or a deadline passes, and load, evaluate, call_async and wait_for_request all
 * block that way. Requests from every view's command channel go into one list that find_request
 * searches. A view created with a start origin registers it with the route under its page id, and
 * destroy_view forgets it.
 */
#include "tests/bridge/view_harness.h"

#include <gtk/gtk.h>

#include <chrono>

#include "platform/bridge/scripts.h"

namespace bridge_fixture {
platform::assets::EmbeddedAssets pages();
}

namespace bridge_test {

// done is checked before the first iteration, so a condition already met returns at once; the
// result is the last value of done.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Wakes the blocking iteration now and then so the deadline is seen.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = done();
  while (!reached && std::chrono::steady_clock::now() <= deadline) {
    g_main_context_iteration(nullptr, TRUE);
    reached = done();
  }
  g_source_remove(tick);
  return reached;
}

ViewHarness& ViewHarness::shared() {
  // Allocated once and never deleted, so the route and web context live until the process exits
  // and are not torn down during static destruction.
  static ViewHarness* harness = new ViewHarness();
  return *harness;
}

ViewHarness::ViewHarness() : assets_(platform::assets::make_embedded_asset_source(bridge_fixture::pages())) {
  // Failure is fatal because g_error aborts the process.
  auto route = platform::gtk::PageRoute::start({local_host, assets_.get(), &policy_});
  if (!route) g_error("page route: %s", route.error().message.c_str());
  route_ = std::move(route).value();
  context_ = webkit_web_context_new_ephemeral();
  platform::gtk::configure_web_extensions(context_, test_key,
                                          std::vector<std::string_view>{platform::bridge::page_api_script()});
  // Every load in this context goes through the route, so addresses on the local host are answered
  // from the fixture table.
  WebKitNetworkProxySettings* proxy = route_->proxy_settings();
  webkit_website_data_manager_set_network_proxy_settings(
      webkit_web_context_get_website_data_manager(context_), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
}

WebKitWebView* ViewHarness::create_view(const std::string& start_origin, Handler handler) {
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
  // The view is placed in a realized toplevel window; destroy_view destroys that toplevel.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_realize(window);
  // With an empty start origin nothing is registered, and the route uses its local origin for this
  // page id.
  if (!start_origin.empty()) route_->set_view_start_origin(webkit_web_view_get_page_id(view), start_origin);
  // Each request is recorded before the optional handler runs, so find_request sees it even when
  // handler is empty.
  platform::gtk::attach_command_channel(view, [this, handler](ChannelRequest request) {
    requests_.push_back(request);
    if (handler) handler(requests_.back());
  });
  return view;
}

void ViewHarness::destroy_view(WebKitWebView* view) {
  route_->forget_view(webkit_web_view_get_page_id(view));
  gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

bool ViewHarness::load(WebKitWebView* view, const std::string& uri) {
  // finished lives on this stack frame; the handler is disconnected before returning so the signal
  // never writes to it afterwards. Returns false if the load does not finish within run_until's
  // default time.
  bool finished = false;
  const gulong handler = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
      }),
      &finished);
  webkit_web_view_load_uri(view, uri.c_str());
  const bool done = run_until([&] { return finished; });
  g_signal_handler_disconnect(view, handler);
  return done;
}

namespace {

struct Pending {
  bool done = false;
  ScriptResult result;
};

// A null value stores the error message, or "no value" when there is none, and frees the error.
// Otherwise the value is serialized with jsc_value_to_json and parsed into Json, giving an empty
// Json when no JSON text comes back, and the value is released.
void settle(Pending& pending, JSCValue* value, GError* error) {
  pending.done = true;
  if (value == nullptr) {
    pending.result.error = error != nullptr ? error->message : "no value";
    if (error != nullptr) g_error_free(error);
    return;
  }
  pending.result.ok = true;
  g_autofree char* json = jsc_value_to_json(value, 0);
  pending.result.value = json != nullptr ? Json::parse(json) : Json();
  g_object_unref(value);
}

}  // namespace

ScriptResult ViewHarness::evaluate(WebKitWebView* view, const std::string& script) {
  // The callback can fire after this method has timed out and returned, so it owns a heap copy of
  // the shared_ptr that keeps Pending alive until it runs and deletes the copy.
  auto shared = std::make_shared<Pending>();
  Pending& pending = *shared;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        auto* kept = static_cast<std::shared_ptr<Pending>*>(data);
        settle(**kept, value, error);
        delete kept;
      },
      new std::shared_ptr<Pending>(shared));
  // On timeout only the error is set; a later callback still writes into the Pending it keeps
  // alive.
  if (!run_until([&] { return pending.done; })) pending.result.error = "timed out";
  return pending.result;
}

ScriptResult ViewHarness::call_async(WebKitWebView* view, const std::string& body) {
  auto shared = std::make_shared<Pending>();
  Pending& pending = *shared;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        auto* kept = static_cast<std::shared_ptr<Pending>*>(data);
        settle(**kept, value, error);
        delete kept;
      },
      new std::shared_ptr<Pending>(shared));
  // Async functions may await page work, so they get 60 s instead of the default.
  if (!run_until([&] { return pending.done; }, 60'000)) pending.result.error = "timed out";
  return pending.result;
}

// Returns the first match in arrival order; the pointer is invalidated when a later request
// reallocates requests_.
const ChannelRequest* ViewHarness::find_request(const std::string& name) const {
  for (const ChannelRequest& request : requests_) {
    if (request.name == name) return &request;
  }
  return nullptr;
}

bool ViewHarness::wait_for_request(const std::string& name, int timeout_ms) {
  return run_until([&] { return find_request(name) != nullptr; }, timeout_ms);
}

}  // namespace bridge_test
