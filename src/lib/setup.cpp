/*
 * Builds the shell's windows at start-up: a visible, centred splash, then the hidden main window
 * with rounded corners requested, then a titlebar view with the remote pellux view below it. Any
 * platform failure ends setup with that error, while an unparsable remote address stops the
 * process with exit code 101. The window event handler keeps the layout current, and the page load
 * handler of pellux later reveals main.
 */
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "config/identity/identity.h"
#include "config/settings/deployment.h"
#include "src/lib/labels.h"
#include "src/lib/shell.h"

namespace shell {

namespace {

platform::WindowAttributes splash_attributes() {
  platform::WindowAttributes attributes;
  attributes.title = std::string(config::product_name);
  attributes.inner_size = {420, 420};
  attributes.resizable = false;
  attributes.decorations = false;
  attributes.shadow = false;
  attributes.transparent = true;
  attributes.always_on_top = true;
  attributes.skip_taskbar = true;
  attributes.centered = true;
  attributes.visible = true;
  return attributes;
}

// Created invisible; it is shown only when reveal_main runs after a pellux page load finishes.
platform::WindowAttributes main_attributes() {
  platform::WindowAttributes attributes;
  attributes.title = std::string(config::product_name);
  attributes.inner_size = {1280, 840};
  attributes.min_inner_size = platform::LogicalSize{900, 600};
  attributes.resizable = true;
  attributes.decorations = false;
  attributes.shadow = false;
  attributes.transparent = true;
  attributes.visible = false;
  return attributes;
}

// An unparsable address is a broken build, not a setup error: stop at once.
[[noreturn]] void stop_for_invalid_remote_url(const platform::url::ParseFailure& failure) {
  std::fprintf(stderr, "valid Pellux URL: %s\n", failure.name.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// A handle of the OtherWindowHandle kind is refused with an error naming its system. Otherwise, a
// negative status from the platform counts as failure.
platform::Status request_rounded_corners(platform::App& app, platform::Window& main) {
  auto handle = main.native_handle();
  if (!handle) return handle.error();
  if (const auto* other = std::get_if<platform::OtherWindowHandle>(&handle.value())) {
    return platform::make_error("unsupported window handle: not an X11 window (" + other->system + ")");
  }
  const std::int32_t status =
      app.set_window_corner_preference(handle.value(), platform::CornerPreference::round);
  if (status < 0) return platform::make_error(corner_failure_text(status, app.describe_status(status)));
  return {};
}

}  // namespace

std::string corner_failure_text(std::int32_t code, const std::optional<std::string>& description) {
  char hex[16];
  // The code is printed as its unsigned 32-bit pattern: -1 gives 0xFFFFFFFF, and with the
  // description "Denied" the result is "Denied (0xFFFFFFFF)"; the ten characters and the
  // terminator fit the buffer.
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<std::uint32_t>(code));
  if (!description) return hex;
  return *description + " (" + hex + ")";
}

platform::Status setup_app(const platform::AppHandle& app) {
  auto splash =
      app->create_webview_window(labels::splash, platform::PackagedPage{"splash.html"}, splash_attributes());
  if (!splash) return splash.error();
  if (auto centred = splash.value()->center(); !centred) return centred.error();

  auto parsed = platform::url::parse(config::remote_app_url);
  if (const auto* failure = std::get_if<platform::url::ParseFailure>(&parsed))
    stop_for_invalid_remote_url(*failure);
  const auto& remote_app_url = std::get<platform::url::Url>(parsed);
  // The page load handler must own a handle, and app is only a const reference, so it is copied
  // here and moved in below.
  platform::AppHandle app_for_page_loads = app;

  auto created_main = app->create_window(labels::main_window, main_attributes());
  if (!created_main) return created_main.error();
  platform::WindowHandle main = created_main.value();
  if (auto rounded = request_rounded_corners(*app, *main); !rounded) return rounded.error();

  auto inner_size = main->inner_size();
  if (!inner_size) return inner_size.error();
  auto scale = main->scale_factor();
  if (!scale) return scale.error();
  const auto [width, height] = inner_size.value();
  // At scale 1.5 the strip is round(57) = 57, so with an inner height of 900 pellux starts at y 57
  // and is 843 high. A height that is not above the strip gives pellux zero height.
  const std::uint32_t strip = titlebar_height_px(scale.value());

  auto titlebar = app->add_child_view(
      *main,
      {std::string(labels::titlebar), platform::PackagedPage{"titlebar.html"}, {0, 0}, {width, strip}, {}});
  if (!titlebar) return titlebar.error();
  auto pellux =
      app->add_child_view(*main, {std::string(labels::pellux),
                                  remote_app_url,
                                  {0, static_cast<std::int32_t>(std::min<std::uint32_t>(strip, INT32_MAX))},
                                  {width, height > strip ? height - strip : 0},
                                  make_page_load_handler(std::move(app_for_page_loads))});
  if (!pellux) return pellux.error();

  main->on_window_event(make_window_event_handler(main, titlebar.value(), pellux.value()));
  // The handler reacts only to later resize and scale events, so the layout is applied once now.
  resize_views(*main, *titlebar.value(), *pellux.value());
  return {};
}

}  // namespace shell
