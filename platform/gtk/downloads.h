#pragma once
// Downloads of every view of a web context: saved in the user's download
// folder under a safe, free name, never over an existing file, and shown in
// the download notice. Partial data stays in a staging folder beside them and
// goes when the download fails or is cancelled.

#include <webkit2/webkit2.h>

namespace platform::gtk {

void handle_downloads(WebKitWebContext* context);

}  // namespace platform::gtk
