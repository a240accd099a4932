#pragma once
// When a view's page loads, and why; one state per web view, living as long
// as its widget:
// - the page it is asked to load, held back while the application's
//   start-up work waits (so that an outside page's load is requested first)
//   and requested when that work is released;
// - after its web process ended unexpectedly (a crash, the kernel's memory
//   killer), the page again: the address of its last committed navigation,
//   or the one it was asked to load if none committed. Every view on the
//   ended process does so itself; loaded by address, views that shared the
//   process share the new one;
// - views made related to one another share one web process: while a load
//   starts that process, their other loads wait until it has begun
//   (requested together, one of them has been seen never to load);
// - when the process keeps ending, the platform's error page in its place,
//   with one button that goes back to the page. While it shows, a frameless
//   window has the window manager's frame, so that it can still be closed.
// It works for any WebKitWebView, also one the engine made for a page.

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::gtk {

// How many ends of a view's web process are answered with the page again
// before the error page shows: the first three within a minute.
class ProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t reloads = 3;
  static constexpr Clock::duration span = std::chrono::seconds(60);

  enum class Next { reload, error_page };
  // Records an end at `now`; what the view shows next.
  Next record(Clock::time_point now);
  // The page came back by a person's choice: counting starts afresh.
  void forget() { ends_.clear(); }

 private:
  std::deque<Clock::time_point> ends_;
};

// Whether a view recovers from an end of this kind: from every end but the
// one its host asked for.
bool recovers_from(WebKitWebProcessTerminationReason reason);

// The platform's error page at `local_origin` (e.g. "http://pages.localhost")
// for the page that stopped at `stopped_address`.
std::string error_page_address(std::string_view local_origin, std::string_view stopped_address);
bool is_error_page(std::string_view local_origin, std::string_view address);

class ViewLoading {
 public:
  // `local_origin` serves the error page; `held`: load() waits for release();
  // `related`: the state of the view whose web process this one shares.
  static ViewLoading& attach(WebKitWebView* view, std::string local_origin, bool held,
                             const ViewLoading* related = nullptr);
  // The state attached to `view`, if any.
  static ViewLoading* of(WebKitWebView* view);

  void load(std::string address);
  // Requests the load held back, if any.
  void release();
  bool showing_error_page() const { return showing_error_page_; }

  ViewLoading(const ViewLoading&) = delete;
  ViewLoading& operator=(const ViewLoading&) = delete;
  ~ViewLoading();

 private:
  struct SharedProcess;

  ViewLoading(WebKitWebView* view, std::string local_origin, bool held,
              std::shared_ptr<SharedProcess> process);

  // Loads now, or once a load that starts the shared process has begun.
  void request(std::string address);
  void process_began();
  void release_waiting();
  void process_ended();
  void leave_process();
  std::optional<std::string> last_committed_address() const;
  void recover();
  void show_frame(bool shown);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  WebKitWebView* view_;  // null once destroyed
  std::string local_origin_;
  bool held_;
  std::shared_ptr<SharedProcess> process_;
  std::optional<std::string> waiting_address_;  // held, or waiting for the shared process
  std::string requested_address_;
  ProcessEnds ends_;
  bool showing_error_page_ = false;
  bool lends_frame_ = false;  // gave a frameless window the window manager's frame
};

}  // namespace platform::gtk
