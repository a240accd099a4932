#pragma once
// Windows that pages open (window.open, a link or a form with a target),
// as the target platform's engine opens them: a decorated top-level window
// holding one view related to the requesting one, so that it shares the
// browsing data and the session and keeps window.opener. Sized by the
// request's window features (a default size otherwise) and placed on the
// requester's monitor, titled by its document, shown when the engine says it
// is ready; window.close() in it or its own close button destroys it and
// frees the view. The engine's own popup blocking stays as it is.
//
// A popup is not one of the application's windows: it has no label, is in no
// registry and raises no window or page-load events. Its view is a View with
// empty labels, so that its pages' commands take the command road as any
// page's do and no grant that names a window covers them.
// It registers no start origin with the page route, which therefore answers
// its requests for the local origin as for any page it does not know.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/view.h"
#include "platform/gtk/command_channel.h"

namespace platform::gtk {

// Where a popup goes, in logical pixels: the requested size, at most the
// work area of the requester's monitor, at the requested position moved
// into that area; a request that names no position (the engine reports 0,0)
// is centred in it.
GdkRectangle fit_popup(const GdkRectangle& requested, const GdkRectangle& work_area);

// Where the commands of a popup's pages go, with the popup's view as sender.
using PopupCommandSink = std::function<void(const std::weak_ptr<View>& sender, ChannelRequest request)>;

class PopupWindows : public std::enable_shared_from_this<PopupWindows> {
 public:
  // Size of a popup whose request names none, at most the monitor's work area.
  static constexpr int default_width = 800;
  static constexpr int default_height = 600;

  // `local_origin` serves the error page of a popup whose process keeps ending.
  PopupWindows(PopupCommandSink commands, std::string local_origin);
  ~PopupWindows();
  PopupWindows(const PopupWindows&) = delete;
  PopupWindows& operator=(const PopupWindows&) = delete;

  // Opens the view's requests for new windows as popups, and theirs in turn.
  void open_requests_of(WebKitWebView* view);
  // Destroys every popup still open.
  void close_all();
  std::size_t open_count() const { return popups_.size(); }

 private:
  class Popup;
  static GtkWidget* on_create(WebKitWebView* requester, WebKitNavigationAction* action, gpointer host);
  GtkWidget* open_popup(WebKitWebView* requester, WebKitNavigationAction* action);
  void forget(const Popup& popup);

  PopupCommandSink commands_;
  std::string local_origin_;
  std::vector<std::shared_ptr<Popup>> popups_;
};

}  // namespace platform::gtk
