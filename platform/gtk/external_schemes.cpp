/*
 * Keeps navigations to schemes the engine does not show from loading, and offers them to the
 * system's handler. A decide-policy handler passes navigation and new-window actions to
 * offer_to_system_if_external, then ignores the decision for a foreign scheme. A prompt dialog
 * opens only when the action came from a user gesture. Each prompt's record holds a weak reference
 * to its view and the address. The record's destroy notify clears the view's one-prompt mark, so a
 * new prompt is allowed once the dialog is gone.
 */
#include "platform/gtk/external_schemes.h"

#include <array>
#include <cstdio>

#include "platform/gtk/default_opener.h"
#include "platform/gtk/gobject_ref.h"

namespace platform::gtk {

namespace {

// Compared after lower-casing, so HTTP: counts as http.
constexpr std::array<std::string_view, 7> engine_schemes = {"http", "https", "file",      "data",
                                                            "blob", "about", "javascript"};
// Marks a view that has a prompt open: a page gets one at a time.
constexpr char prompt_open_key[] = "platform-external-scheme-prompt";
// Longer addresses are shown cut, with an ellipsis; the full address is still what gets opened.
constexpr glong max_shown_address_characters = 300;

// Lives as long as the dialog's response handler and is freed by forget_prompt.
struct Prompt {
  GWeakRef view;
  std::string address;
};

// Runs when the response handler goes with the destroyed dialog, so the mark is cleared however
// the dialog closes. If the view is already gone there is no mark left to clear.
void forget_prompt(gpointer data, GClosure*) {
  auto* prompt = static_cast<Prompt*>(data);
  if (GObject* view = G_OBJECT(g_weak_ref_get(&prompt->view))) {
    g_object_set_data(view, prompt_open_key, nullptr);
    g_object_unref(view);
  }
  g_weak_ref_clear(&prompt->view);
  delete prompt;
}

// Any response other than accept, such as Cancel, Close or closing the window, only destroys the
// dialog. A failure to open is written to stderr.
void on_prompt_response(GtkDialog* dialog, gint response, gpointer data) {
  const auto* prompt = static_cast<Prompt*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    open_with_default_handler(prompt->address, [](const Status& opened) {
      if (!opened) std::fprintf(stderr, "opening a link: %s\n", opened.error().message.c_str());
    });
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Counts UTF-8 characters, not bytes, so the cut never splits a character. An address of 301
// characters becomes its first 300 plus an ellipsis.
std::string shown_address(const std::string& address) {
  if (g_utf8_strlen(address.c_str(), -1) <= max_shown_address_characters) return address;
  g_autofree char* start = g_utf8_substring(address.c_str(), 0, max_shown_address_characters);
  return std::string(start) + "\u2026";
}

// With no handler the dialog only informs and offers Close. With a handler, Cancel is the default
// answer, so pressing Enter alone does not hand the link over.
GtkWidget* prompt_dialog(GtkWindow* parent, const std::string& scheme, GAppInfo* handler) {
  GtkWidget* dialog = nullptr;
  if (handler != nullptr) {
    dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                    GTK_BUTTONS_NONE, "Open this %s: link in %s?", scheme.c_str(),
                                    g_app_info_get_display_name(handler));
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  } else {
    dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                               "No program on this system opens %s: links.", scheme.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Close", GTK_RESPONSE_CLOSE);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), "Open Link");
  return dialog;
}

void ask_to_open(WebKitWebView* view, const std::string& scheme, const std::string& address) {
  // A second request while a prompt is open is dropped, not queued.
  if (g_object_get_data(G_OBJECT(view), prompt_open_key) != nullptr) return;
  g_object_set_data(G_OBJECT(view), prompt_open_key, GINT_TO_POINTER(1));
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const auto handler = GObjectRef<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
  GtkWidget* dialog = prompt_dialog(parent, scheme, handler.get());
  // The address goes in as the argument of "%s", so percent signs in it are never read as format
  // directives.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", shown_address(address).c_str());
  auto* prompt = new Prompt{{}, address};
  g_weak_ref_init(&prompt->view, view);
  // Only the offer to open has a button that answers GTK_RESPONSE_ACCEPT.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_prompt_response), prompt, forget_prompt,
                        GConnectFlags{});
  gtk_widget_show(dialog);
}

// Returning FALSE leaves the decision to later handlers and the default. Response decisions are
// not checked here.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (!offer_to_system_if_external(view, action)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

std::optional<std::string> external_scheme_of(std::string_view address) {
  // The text is cut at an embedded NUL first, so the parsed string matches what the C calls see.
  // For example, "mailto:a\0x" is read as "mailto:a".
  const std::string owned(address.substr(0, address.find('\0')));
  g_autofree char* parsed = g_uri_parse_scheme(owned.c_str());
  if (parsed == nullptr) return std::nullopt;
  g_autofree char* scheme = g_ascii_strdown(parsed, -1);
  for (const auto engine_scheme : engine_schemes)
    if (engine_scheme == scheme) return std::nullopt;
  return std::string(scheme);
}

bool offer_to_system_if_external(WebKitWebView* view, WebKitNavigationAction* action) {
  const gchar* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A null request address is treated as empty. Empty text has no scheme, so the action loads
  // normally.
  const auto scheme = external_scheme_of(address != nullptr ? address : "");
  if (!scheme) return false;
  // A foreign scheme is blocked even without a gesture; only the prompt needs one.
  if (webkit_navigation_action_is_user_gesture(action) != FALSE) ask_to_open(view, *scheme, address);
  return true;
}

void hand_external_schemes_to_system(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace platform::gtk
