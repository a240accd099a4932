#pragma once
// Real WebKit views for the tests: one web context whose http traffic goes
// through a page route, with the web process extension and a command
// channel on every view.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/command_channel.h"
#include "platform/gtk/page_route.h"

namespace bridge_test {

using platform::Json;
using platform::gtk::ChannelRequest;

inline constexpr char test_key[] = "test-key-0123456789a";
inline constexpr char local_host[] = "pages.localhost";

// Runs the main loop until `done` or the timeout; returns `done()`.
bool run_until(const std::function<bool()>& done, int timeout_ms = 60'000);

struct ScriptResult {
  bool ok = false;
  Json value;         // the script's value as JSON (null for undefined)
  std::string error;  // when !ok
};

class ViewHarness {
 public:
  // What the view's channel does with each request after recording it.
  using Handler = std::function<void(ChannelRequest&)>;

  static ViewHarness& shared();

  // A view in a window that is never shown; the route takes `start_origin`
  // as its start origin unless it is empty.
  WebKitWebView* create_view(const std::string& start_origin, Handler handler = {});
  void destroy_view(WebKitWebView* view);

  bool load(WebKitWebView* view, const std::string& uri);
  ScriptResult evaluate(WebKitWebView* view, const std::string& script);
  // Runs `body` as an async function (so it may await) and settles it.
  ScriptResult call_async(WebKitWebView* view, const std::string& body);

  // Requests every view's channel received, in order.
  std::vector<ChannelRequest>& requests() { return requests_; }
  const ChannelRequest* find_request(const std::string& name) const;
  bool wait_for_request(const std::string& name, int timeout_ms = 60'000);

  platform::gtk::PageRoute& route() { return *route_; }

 private:
  ViewHarness();

  std::unique_ptr<platform::assets::AssetSource> assets_;
  platform::assets::PolicySettings policy_;
  std::unique_ptr<platform::gtk::PageRoute> route_;
  WebKitWebContext* context_ = nullptr;
  std::vector<ChannelRequest> requests_;
};

}  // namespace bridge_test
