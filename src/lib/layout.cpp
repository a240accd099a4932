#include <cmath>
#include <limits>

#include "src/lib/shell.h"

namespace shell {

namespace {

constexpr double titlebar_height = 38.0;  // logical pixels; the page draws its bar as high
constexpr std::uint32_t unscaled_titlebar_height = 38;

bool is_layout_event(platform::WindowEventKind kind) {
  return kind == platform::WindowEventKind::resized ||
         kind == platform::WindowEventKind::scale_factor_changed;
}

}  // namespace

std::uint32_t titlebar_height_px(double scale_factor) {
  const double rounded = std::round(titlebar_height * scale_factor);  // halves go away from zero
  if (std::isnan(rounded) || rounded <= 0.0) return 0;
  if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(rounded);
}

void resize_views(platform::Window& main, platform::View& titlebar, platform::View& pellux) {
  auto size = main.inner_size();
  if (!size) return;  // the views keep their bounds
  const auto [width, height] = size.value();
  auto scale = main.scale_factor();
  const std::uint32_t strip = scale ? titlebar_height_px(scale.value()) : unscaled_titlebar_height;
  const auto strip_y = static_cast<std::int32_t>(
      std::min<std::uint32_t>(strip, static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())));

  // Each step runs whatever the previous one answered.
  (void)titlebar.set_position({0, 0});
  (void)titlebar.set_size({width, strip});
  (void)pellux.set_position({0, strip_y});
  (void)pellux.set_size({width, height > strip ? height - strip : 0});
}

platform::WindowEventHandler make_window_event_handler(platform::WindowHandle main,
                                                       platform::ViewHandle titlebar,
                                                       platform::ViewHandle pellux) {
  return [main = std::move(main), titlebar = std::move(titlebar),
          pellux = std::move(pellux)](const platform::WindowEvent& event) {
    // The payload is not used: the window is asked afresh.
    if (is_layout_event(event.kind)) resize_views(*main, *titlebar, *pellux);
  };
}

}  // namespace shell
