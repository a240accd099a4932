#pragma once
// An application of the GTK backend driven directly, with the event loop
// pumped by the test.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/gtk/gtk_app.h"
#include "tests/support/engine_files.h"

namespace platform::gtk::testing {

// The default window icon: 16 x 16, a different colour in every row.
inline const std::array<std::uint8_t, 16 * 16 * 4>& default_icon_pixels() {
  static const auto pixels = [] {
    std::array<std::uint8_t, 16 * 16 * 4> bytes{};
    for (std::size_t i = 0; i < 16 * 16; ++i) {
      bytes[i * 4 + 0] = static_cast<std::uint8_t>(0x10 * (i / 16));
      bytes[i * 4 + 1] = 0x80;
      bytes[i * 4 + 2] = 0x40;
      bytes[i * 4 + 3] = 0xff;
    }
    return bytes;
  }();
  return pixels;
}

inline int gdk_scale() {
  const char* scale = std::getenv("GDK_SCALE");
  return scale != nullptr ? std::atoi(scale) : 1;
}

// Runs the event loop until the condition holds or the time is up.
inline bool pump_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// A condition that is costly to test, tested at most once per interval.
inline std::function<bool()> every(std::chrono::milliseconds interval, std::function<bool()> condition) {
  return
      [interval, condition = std::move(condition), next = std::chrono::steady_clock::time_point{}]() mutable {
        const auto now = std::chrono::steady_clock::now();
        if (now < next) return false;
        next = now + interval;
        return condition();
      };
}

class Backend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  void SetUp() override {
    data_home_ = std::filesystem::temp_directory_path() /
                 ("gtk-backend-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_home_);
    context_.config.identifier = "org.example.backend-test";
    context_.config.local_page_host = "pages.localhost";
    const auto& pixels = default_icon_pixels();
    context_.default_window_icon = Icon{pixels, 16, 16};
    app_ = make_app(data_home_ / "data");
  }

  void TearDown() override {
    if (app_) release_app();
    const auto removed = test_support::remove_tree(data_home_);
    EXPECT_FALSE(removed) << data_home_ << ": " << removed.message();
  }

  // Closes every window and lets go of the app, then waits until the engine
  // is done with the data folder: the data manager finalized and the network
  // process's files in the folder closed. The loop keeps running meanwhile,
  // as the engine ends a session through it.
  void release_app() {
    for (const auto& label : app_->window_labels()) {
      if (auto window = app_->get_window(label)) (void)window->request_close();
    }
    EXPECT_TRUE(pump_until([&] { return app_->window_labels().empty(); }, std::chrono::seconds(60)));
    gpointer data_manager = webkit_web_context_get_website_data_manager(app_->web_context());
    g_object_add_weak_pointer(G_OBJECT(data_manager), &data_manager);
    app_.reset();
    EXPECT_TRUE(pump_until([&] { return data_manager == nullptr; }, std::chrono::seconds(60)))
        << "the engine still holds the data manager";
    if (data_manager != nullptr) g_object_remove_weak_pointer(G_OBJECT(data_manager), &data_manager);
    EXPECT_TRUE(pump_until(
        every(std::chrono::milliseconds(10), [&] { return !test_support::folder_in_use(data_home_); }),
        std::chrono::seconds(60)))
        << "the engine still has files open in " << data_home_;
  }

  std::shared_ptr<GtkApp> make_app(const std::filesystem::path& data_home) {
    AppOptions options;
    options.context = &context_;
    options.command_key = "test-key";
    options.data_home = data_home.string();
    auto app = GtkApp::create(std::move(options));
    EXPECT_TRUE(app.ok());
    return app.ok() ? app.value() : nullptr;
  }

  Context context_;
  std::filesystem::path data_home_;
  std::shared_ptr<GtkApp> app_;
};

}  // namespace platform::gtk::testing
