#pragma once
// A web view: either the own view of a window created together with it, or a
// child view placed inside a window at physical bounds.

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/geometry.h"
#include "platform/core/result.h"
#include "platform/url/url.h"

namespace platform {

class View {
 public:
  virtual ~View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  const std::string& label() const { return label_; }
  // Label of the window that holds the view.
  const std::string& window_label() const { return window_label_; }

  Status set_position(PhysicalPosition position) { return set_position_impl(position); }
  Status set_size(PhysicalSize size) { return set_size_impl(size); }
  Result<PhysicalPosition> position() { return position_impl(); }
  Result<PhysicalSize> size() { return size_impl(); }
  Result<url::Url> current_url() { return current_url_impl(); }
  // Hands the script to the view's top-level document; its result is not awaited.
  Status eval(std::string_view script) { return eval_impl(script); }

 protected:
  View(std::string label, std::string window_label)
      : label_(std::move(label)), window_label_(std::move(window_label)) {}

  virtual Status set_position_impl(PhysicalPosition position) = 0;
  virtual Status set_size_impl(PhysicalSize size) = 0;
  virtual Result<PhysicalPosition> position_impl() = 0;
  virtual Result<PhysicalSize> size_impl() = 0;
  virtual Result<url::Url> current_url_impl() = 0;
  virtual Status eval_impl(std::string_view script) = 0;

 private:
  std::string label_;
  std::string window_label_;
};

using ViewHandle = std::shared_ptr<View>;

}  // namespace platform
