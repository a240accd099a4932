#pragma once
// The messages that the web process extension and the UI process exchange,
// defined once for both sides.

namespace platform::gtk::messages {

// Web process -> view: one command request.
// (name, argument bytes, arguments-are-raw-bytes, key, attested origin);
// without the raw flag the bytes are JSON text.
inline constexpr char command_name[] = "platform.bridge.command";
inline constexpr char command_type[] = "(saybss)";

// View -> web process, the reply to a command: (fulfilled, JSON text).
inline constexpr char reply_name[] = "platform.bridge.reply";
inline constexpr char reply_type[] = "(bs)";

// Web process -> view: Alt+Left or Alt+Right that no handler of the page
// prevented; (true for back, false for forward). The engine counts these
// keys as handled, so the view never sees them left over.
inline constexpr char history_key_name[] = "platform.engine.history-key";
inline constexpr char history_key_type[] = "(b)";

// The extension's initialization data: (key, global page scripts).
inline constexpr char init_type[] = "(sas)";

// Request header by which the extension tells the page route which page
// (view) sent an http request; the route removes it before anything else.
inline constexpr char page_id_header[] = "X-Platform-Page-Id";

// The origin the extension reports for documents without a network origin
// (about:blank, srcdoc, data:), never equal to the local one.
inline constexpr char opaque_origin[] = "null";

}  // namespace platform::gtk::messages
