/*
 * Attaches one ViewLoading to each WebKitWebView and sends every load through request(), which
 * either loads at once or parks the address while a related view starts the web process they
 * share. The view's signals drive the rest. load-changed moves the shared state from starting to
 * running and frees the parked loads; on commit it also notes whether the error page shows.
 * web-process-terminated resets the shared state and calls recover(), which reloads the page or,
 * after too many ends, loads the error page. destroy takes the view out of the shared state before
 * its data is freed.
 */
#include "platform/gtk/view_loading.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/gtk/platform_pages.h"

namespace platform::gtk {

namespace {

// Key of the GObject data that holds the view's ViewLoading; attach() stores it there with a
// destroy notify that deletes it.
constexpr const char* state_key = "platform-view-loading";
// Views of a window that lend it the window manager's frame.
constexpr const char* frame_lenders_key = "platform-frame-lenders";
constexpr std::string_view error_page_file = "/page-stopped.html";

std::string error_page_path(std::string_view local_origin) {
  std::string path(local_origin);
  path += platform_pages_folder;
  path += error_page_file;
  return path;
}

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// The count lives in the window's data as a pointer-sized int; a window that never had one reads
// as 0.
int frame_lenders(GtkWindow* window) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), frame_lenders_key));
}

void set_frame_lenders(GtkWindow* window, int lenders) {
  g_object_set_data(G_OBJECT(window), frame_lenders_key, GINT_TO_POINTER(lenders));
}

}  // namespace

// Ends older than span are dropped first. With reloads = 3, ends at 0s, 10s and 20s each give
// reload. A fourth at 30s pops the 0s entry and gives error_page. An end at 90s then drops 10s and
// 20s but keeps 30s (exactly 60s is not older), so the deque holds 30s and 90s and gives reload.
ProcessEnds::Next ProcessEnds::record(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() > span) ends_.pop_front();
  ends_.push_back(now);
  if (ends_.size() <= reloads) return Next::reload;
  // Keeps at most `reloads` entries, so further ends within the span keep answering error_page.
  ends_.pop_front();
  return Next::error_page;
}

bool recovers_from(WebKitWebProcessTerminationReason reason) {
  return reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
}

std::string error_page_address(std::string_view local_origin, std::string_view stopped_address) {
  const std::string stopped(stopped_address);
  // The copy gives the escaper a NUL-terminated string. With no allowed reserved characters, '&',
  // '#' and '?' in the address are escaped and cannot split the query.
  g_autofree gchar* escaped = g_uri_escape_string(stopped.c_str(), nullptr, FALSE);
  return error_page_path(local_origin) + "?address=" + escaped;
}

bool is_error_page(std::string_view local_origin, std::string_view address) {
  const std::string path = error_page_path(local_origin);
  if (!address.starts_with(path)) return false;
  address.remove_prefix(path.size());
  // A path that merely extends the error page's, such as "/page-stopped.html2", does not count.
  return address.empty() || address.front() == '?' || address.front() == '#';
}

struct ViewLoading::SharedProcess {
  enum class State { none, starting, running };
  State state = State::none;
  ViewLoading* starter = nullptr;  // while starting
  std::vector<ViewLoading*> waiting;
};

// Destroyed with the widget's data, after its signal handlers are gone.
ViewLoading& ViewLoading::attach(WebKitWebView* view, std::string local_origin, bool held,
                                 const ViewLoading* related) {
  // Related views share one SharedProcess through the same pointer; any other view starts with a
  // fresh one in state none.
  auto process = related != nullptr ? related->process_ : std::make_shared<SharedProcess>();
  auto* state = new ViewLoading(view, std::move(local_origin), held, std::move(process));
  // The view's data owns the state from here on; it is deleted when the view is finalized or the
  // key is set again.
  g_object_set_data_full(G_OBJECT(view), state_key, state,
                         [](gpointer data) { delete static_cast<ViewLoading*>(data); });
  return *state;
}

ViewLoading* ViewLoading::of(WebKitWebView* view) {
  return static_cast<ViewLoading*>(g_object_get_data(G_OBJECT(view), state_key));
}

ViewLoading::ViewLoading(WebKitWebView* view, std::string local_origin, bool held,
                         std::shared_ptr<SharedProcess> process)
    : view_(view), local_origin_(std::move(local_origin)), held_(held), process_(std::move(process)) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "destroy", G_CALLBACK(on_destroy), this);
}

ViewLoading::~ViewLoading() { leave_process(); }

void ViewLoading::load(std::string address) {
  // Kept even while held, so that recover() has an address when nothing has committed yet.
  requested_address_ = address;
  if (held_) {
    waiting_address_ = std::move(address);
    return;
  }
  request(std::move(address));
}

void ViewLoading::release() {
  held_ = false;
  // The parked address is cleared before request(), which may park it again if another view is
  // starting the process.
  if (auto address = std::exchange(waiting_address_, std::nullopt)) request(std::move(*address));
}

void ViewLoading::request(std::string address) {
  if (view_ == nullptr) return;
  using State = SharedProcess::State;
  // Only the latest address of a waiting view is kept; the find keeps a view from being listed
  // twice.
  if (process_->state == State::starting && process_->starter != this) {
    waiting_address_ = std::move(address);
    if (std::ranges::find(process_->waiting, this) == process_->waiting.end())
      process_->waiting.push_back(this);
    return;
  }
  // The first load on a process in state none makes this view its starter; on a running process it
  // loads directly.
  if (process_->state == State::none) {
    process_->state = State::starting;
    process_->starter = this;
  }
  webkit_web_view_load_uri(view_, address.c_str());
}

void ViewLoading::process_began() {
  // load-changed reaches every view for every event; only the starter's first event marks the
  // process running.
  if (process_->state != SharedProcess::State::starting || process_->starter != this) return;
  process_->state = SharedProcess::State::running;
  process_->starter = nullptr;
  release_waiting();
}

void ViewLoading::release_waiting() {
  // The list is emptied before any request. If leave_process set the state to none, the first
  // waiting view becomes the new starter and the rest park again in the fresh list.
  for (auto* waiting : std::exchange(process_->waiting, {})) {
    if (auto address = std::exchange(waiting->waiting_address_, std::nullopt))
      waiting->request(std::move(*address));
  }
}

// Every view on the ended process hears of it: the first marks the process
// gone, a later one leaves alone the new process another view is starting.
void ViewLoading::process_ended() {
  // A later view on the same ended process finds the state already none, or starting with another
  // starter, and leaves it alone.
  if (process_->state == SharedProcess::State::running || process_->starter == this) {
    process_->state = SharedProcess::State::none;
    process_->starter = nullptr;
  }
}

// A view gone before its load began hands the start to those waiting.
void ViewLoading::leave_process() {
  // A view that is only waiting just leaves the list; the starter also resets the state and passes
  // the start on.
  std::erase(process_->waiting, this);
  if (process_->starter != this) return;
  process_->state = SharedProcess::State::none;
  process_->starter = nullptr;
  release_waiting();
}

std::optional<std::string> ViewLoading::last_committed_address() const {
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  WebKitBackForwardListItem* item = history ? webkit_back_forward_list_get_current_item(history) : nullptr;
  const gchar* uri = item ? webkit_back_forward_list_item_get_uri(item) : nullptr;
  // An empty URI on the current history item counts as nothing committed.
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  return uri;
}

// Every load here is by address, also of the page that was showing: loaded
// again, related views come back into one shared process.
void ViewLoading::recover() {
  std::optional<std::string> address = last_committed_address();
  if (!address && !requested_address_.empty()) address = requested_address_;
  if (!address) return;
  // The error page itself is reloaded without counting an end. Any other page records the end,
  // then reloads or is replaced by the error page.
  if (is_error_page(local_origin_, *address) ||
      ends_.record(ProcessEnds::Clock::now()) == ProcessEnds::Next::reload) {
    request(std::move(*address));
  } else {
    request(error_page_address(local_origin_, *address));
  }
}

// A frameless window keeps the frame while any of its views shows the error
// page: the page that failed may be the window's own controls.
void ViewLoading::show_frame(bool shown) {
  if (shown == lends_frame_ || view_ == nullptr) return;
  GtkWindow* window = window_of(view_);
  if (window == nullptr) return;
  const int lenders = frame_lenders(window);
  if (shown) {
    // A window that is already decorated and has no lenders is not frameless: nothing is counted,
    // and lends_frame_ stays false.
    if (lenders == 0 && gtk_window_get_decorated(window)) return;
    if (lenders == 0) gtk_window_set_decorated(window, TRUE);
    set_frame_lenders(window, lenders + 1);
  } else {
    set_frame_lenders(window, lenders - 1);
    // Only the last lender to stop takes the frame away again.
    if (lenders == 1) gtk_window_set_decorated(window, FALSE);
  }
  lends_frame_ = shown;
}

void ViewLoading::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* state = static_cast<ViewLoading*>(self);
  // Runs for every load event, so the starter's first event releases the views that wait.
  state->process_began();
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  const bool error_page = uri != nullptr && is_error_page(state->local_origin_, uri);
  // Moving from the error page to another page starts the end count afresh.
  if (state->showing_error_page_ && !error_page) state->ends_.forget();
  state->showing_error_page_ = error_page;
  state->show_frame(error_page);
}

void ViewLoading::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                            gpointer self) {
  auto* state = static_cast<ViewLoading*>(self);
  // Reset first, so that the request in recover() finds state none and this view can start the new
  // process.
  state->process_ended();
  if (recovers_from(reason)) state->recover();
}

void ViewLoading::on_destroy(GtkWidget*, gpointer self) {
  auto* state = static_cast<ViewLoading*>(self);
  // The state itself lives on until the view's data is freed; with view_ null, later requests do
  // nothing.
  state->leave_process();
  state->view_ = nullptr;
}

}  // namespace platform::gtk
