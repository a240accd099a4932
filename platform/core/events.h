#pragma once
// Events that windows and views report to the handlers registered on them.

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/geometry.h"
#include "platform/url/url.h"

namespace platform {

class View;

enum class WindowEventKind {
  resized,               // the client area's size changed
  scale_factor_changed,  // the window now sits on a monitor with another scale
  moved,
  close_requested,
  destroyed,
  focus_changed,
  theme_changed,
  file_drop,
};

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::resized;
  PhysicalSize size;                // resized
  PhysicalPosition position;        // moved
  double scale_factor = 1.0;        // scale_factor_changed
  bool focused = false;             // focus_changed
  std::string theme;                // theme_changed: "light" or "dark"
  std::vector<std::string> paths;   // file_drop
};

using WindowEventHandler = std::function<void(const WindowEvent&)>;

enum class PageLoadStage {
  started,   // the view began to receive a new document
  finished,  // a top-level navigation completed, successfully or not
};

struct PageLoadPayload {
  url::Url url;  // the view's current document
  PageLoadStage stage = PageLoadStage::started;
};

// Called with a handle of the reporting view, which the handler owns.
using PageLoadHandler = std::function<void(std::shared_ptr<View>, const PageLoadPayload&)>;

}  // namespace platform
