/*
 * Builds a find popover for a view around that view's WebKitFindController. open_find_bar makes
 * one FindBar on first use, stores it on the view object, and later calls only reopen it. Each
 * change of the text runs a highlighting search and a separate match count, and the controller's
 * signals then update the count label. Closing the popover ends the search and gives focus back to
 * the view. The view's destroy signal removes the stored bar, which deletes it, disconnects its
 * handlers and destroys the popover.
 */
#include "platform/gtk/find_bar.h"

#include <gtk/gtk.h>

#include <string>

namespace platform::gtk {

namespace {

constexpr char find_bar_key[] = "platform-find-bar";
// Also passed as the controller's match limit. count_text shows any count above it as more than
// this limit.
constexpr guint max_counted_matches = 1000;
// Matching ignores case and wraps from the last match back to the first.
constexpr auto find_options =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// For example, 0 gives "No matches", 1 gives "1 match", 7 gives "7 matches" and 1001 gives "More
// than 1000 matches".
std::string count_text(guint matches) {
  if (matches == 0) return "No matches";
  if (matches == 1) return "1 match";
  if (matches > max_counted_matches) return "More than " + std::to_string(max_counted_matches) + " matches";
  return std::to_string(matches) + " matches";
}

// Owns the popover and its widgets for one view. Every handler gets this as user data, which is
// why the destructor disconnects them before the object is freed.
class FindBar {
 public:
  explicit FindBar(WebKitWebView* view);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  void open();

 private:
  WebKitFindController* controller() const { return webkit_web_view_get_find_controller(view_); }
  GtkWidget* icon_button(const char* icon, const char* tooltip, GCallback on_clicked);
  void search();
  void show_count(guint matches) { gtk_label_set_text(GTK_LABEL(count_), count_text(matches).c_str()); }

  static void on_search_changed(GtkSearchEntry* entry, gpointer self);
  static void on_next(GtkWidget* widget, gpointer self);
  static void on_previous(GtkWidget* widget, gpointer self);
  static gboolean on_entry_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static void on_stop_search(GtkSearchEntry* entry, gpointer self);
  static void on_closed(GtkPopover* popover, gpointer self);
  static void on_counted_matches(WebKitFindController* controller, guint matches, gpointer self);
  static void on_failed_to_find_text(WebKitFindController* controller, gpointer self);

  WebKitWebView* view_;
  // Sunk on creation so the bar, not a parent, holds it until the destructor drops it.
  GtkWidget* popover_;  // a reference of our own
  GtkWidget* entry_;
  GtkWidget* count_;
};

// The popover is made relative to the view. The entry, the count and both buttons go into one row,
// and every signal from the entry, popover and controller carries this.
FindBar::FindBar(WebKitWebView* view)
    : view_(view),
      popover_(GTK_WIDGET(g_object_ref_sink(gtk_popover_new(GTK_WIDGET(view))))),
      entry_(gtk_search_entry_new()),
      count_(gtk_label_new("")) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
  gtk_label_set_width_chars(GTK_LABEL(count_), 12);
  gtk_container_add(GTK_CONTAINER(row), entry_);
  gtk_container_add(GTK_CONTAINER(row), count_);
  gtk_container_add(GTK_CONTAINER(row),
                    icon_button("go-up-symbolic", "Previous match", G_CALLBACK(on_previous)));
  gtk_container_add(GTK_CONTAINER(row), icon_button("go-down-symbolic", "Next match", G_CALLBACK(on_next)));
  gtk_container_set_border_width(GTK_CONTAINER(row), 6);
  gtk_container_add(GTK_CONTAINER(popover_), row);
  // Only the row is shown here; the popover itself appears in open.
  gtk_widget_show_all(row);
  gtk_popover_set_position(GTK_POPOVER(popover_), GTK_POS_BOTTOM);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(on_search_changed), this);
  // Enter moves to the next match. Shift+Enter is taken by on_entry_key_press before activate can
  // run.
  g_signal_connect(entry_, "activate", G_CALLBACK(on_next), this);
  g_signal_connect(entry_, "next-match", G_CALLBACK(on_next), this);
  g_signal_connect(entry_, "previous-match", G_CALLBACK(on_previous), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_entry_key_press), this);
  g_signal_connect(entry_, "stop-search", G_CALLBACK(on_stop_search), this);
  g_signal_connect(popover_, "closed", G_CALLBACK(on_closed), this);
  g_signal_connect(controller(), "counted-matches", G_CALLBACK(on_counted_matches), this);
  g_signal_connect(controller(), "failed-to-find-text", G_CALLBACK(on_failed_to_find_text), this);
}

// Handlers on the controller, popover and entry are disconnected first, so no signal sent while
// the popover is torn down reaches a freed bar. Then the bar's own reference is dropped.
FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(controller(), this);
  g_signal_handlers_disconnect_by_data(popover_, this);
  g_signal_handlers_disconnect_by_data(entry_, this);
  gtk_widget_destroy(popover_);
  g_object_unref(popover_);
}

GtkWidget* FindBar::icon_button(const char* icon, const char* tooltip, GCallback on_clicked) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  g_signal_connect(button, "clicked", on_clicked, this);
  return button;
}

// The point is taken on each open, so a resized view still gets the bar near its corner. A view
// 800 pixels wide points at x 760, y 0.
void FindBar::open() {
  // Near the view's top right corner, where it hides the least of the page.
  const GdkRectangle corner{gtk_widget_get_allocated_width(GTK_WIDGET(view_)) - 40, 0, 1, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(popover_), &corner);
  gtk_popover_popup(GTK_POPOVER(popover_));
  gtk_widget_grab_focus(entry_);
  // All the text is selected so that typing replaces the last search. If text is left from before,
  // the search runs again to restore the highlighting.
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  if (gtk_entry_get_text_length(GTK_ENTRY(entry_)) > 0) search();
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // Empty text ends the search and clears the count instead of searching for nothing.
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(controller());
    gtk_label_set_text(GTK_LABEL(count_), "");
    return;
  }
  // The search highlights and moves to a match. The count is a separate request, answered later
  // through counted-matches.
  webkit_find_controller_search(controller(), text, find_options, max_counted_matches);
  webkit_find_controller_count_matches(controller(), text, find_options, max_counted_matches);
}

void FindBar::on_search_changed(GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->search(); }

// Ignored while the field is empty, as there is no search to continue.
void FindBar::on_next(GtkWidget*, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  if (gtk_entry_get_text_length(GTK_ENTRY(bar->entry_)) > 0)
    webkit_find_controller_search_next(bar->controller());
}

void FindBar::on_previous(GtkWidget*, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  if (gtk_entry_get_text_length(GTK_ENTRY(bar->entry_)) > 0)
    webkit_find_controller_search_previous(bar->controller());
}

// Only Shift+Enter is taken, and it goes to the previous match. Returning TRUE keeps activate from
// also moving to the next one. Plain Enter falls through.
gboolean FindBar::on_entry_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  if (!enter || (event->state & GDK_SHIFT_MASK) == 0) return FALSE;
  on_previous(nullptr, self);
  return TRUE;
}

// Escape only pops the bar down; on_closed then ends the search.
void FindBar::on_stop_search(GtkSearchEntry*, gpointer self) {
  gtk_popover_popdown(GTK_POPOVER(static_cast<FindBar*>(self)->popover_));
}

// Runs on every close, including a click elsewhere, so the highlighting ends and keys go back to
// the page.
void FindBar::on_closed(GtkPopover*, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  webkit_find_controller_search_finish(bar->controller());
  gtk_widget_grab_focus(GTK_WIDGET(bar->view_));
}

void FindBar::on_counted_matches(WebKitFindController*, guint matches, gpointer self) {
  static_cast<FindBar*>(self)->show_count(matches);
}

// A failed search shows zero matches at once.
void FindBar::on_failed_to_find_text(WebKitFindController*, gpointer self) {
  static_cast<FindBar*>(self)->show_count(0);
}

// Destroy notify of the view's data, run when the data is cleared or the object is finalised.
void delete_find_bar(gpointer bar) { delete static_cast<FindBar*>(bar); }

// The popover holds the view; the bar goes with the view's widget.
void on_view_destroy(GtkWidget* view, gpointer) { g_object_set_data(G_OBJECT(view), find_bar_key, nullptr); }

}  // namespace

// The destroy handler is connected once, together with the first bar. Clearing the data there
// deletes the bar while the view widget is being destroyed.
void open_find_bar(WebKitWebView* view) {
  auto* bar = static_cast<FindBar*>(g_object_get_data(G_OBJECT(view), find_bar_key));
  if (bar == nullptr) {
    bar = new FindBar(view);
    g_object_set_data_full(G_OBJECT(view), find_bar_key, bar, delete_find_bar);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), nullptr);
  }
  bar->open();
}

}  // namespace platform::gtk
