// Browsing data outlives the process: a second run finds the first run's
// cookies in the data folder. Each run is a child process of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "backend_fixture.h"

namespace platform::gtk::testing {
namespace {

class Persistence : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Builds an app on the shared data home with one view, as a run of the
// program would, and hands its cookie manager to `job`.
[[noreturn]] void run(int (*job)(WebKitCookieManager*), const std::filesystem::path& home) {
  if (!gtk_init_check(nullptr, nullptr)) std::exit(90);
  Context context;
  context.config.identifier = "org.example.persistence-test";
  context.config.local_page_host = "pages.localhost";
  AppOptions options;
  options.context = &context;
  options.data_home = home.string();
  auto app = GtkApp::create(std::move(options));
  if (!app.ok()) std::exit(91);
  auto window = app.value()->create_webview_window("run", std::get<url::Url>(url::parse("about:blank")),
                                                   WindowAttributes{});
  if (!window.ok()) std::exit(92);
  std::exit(job(webkit_web_context_get_cookie_manager(app.value()->web_context())));
}

int store_cookie(WebKitCookieManager* manager) {
  SoupCookie* cookie = soup_cookie_new("kept", "from-the-first-run", "example.org", "/", 3600);
  bool done = false;
  webkit_cookie_manager_add_cookie(
      manager, cookie, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer flag) {
        webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        *static_cast<bool*>(flag) = true;
      },
      &done);
  soup_cookie_free(cookie);
  return pump_until([&] { return done; }, std::chrono::seconds(60)) ? 0 : 93;
}

int find_cookie(WebKitCookieManager* manager) {
  int status = -1;
  webkit_cookie_manager_get_cookies(
      manager, "https://example.org/", nullptr,
      [](GObject* source, GAsyncResult* result, gpointer out) {
        GList* cookies =
            webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
        int found = 94;
        for (GList* item = cookies; item != nullptr; item = item->next) {
          auto* cookie = static_cast<SoupCookie*>(item->data);
          if (std::string(soup_cookie_get_name(cookie)) == "kept" &&
              std::string(soup_cookie_get_value(cookie)) == "from-the-first-run") {
            found = 0;
          }
        }
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
        *static_cast<int*>(out) = found;
      },
      &status);
  return pump_until([&] { return status >= 0; }, std::chrono::seconds(60)) ? status : 95;
}

TEST_F(Persistence, SecondRunFindsTheFirstRunsCookies) {
  // The children re-run this test from its start; the parent's choice of
  // folder reaches them through the environment.
  if (std::getenv("GTK_PERSISTENCE_HOME") == nullptr) {
    const auto fresh =
        std::filesystem::temp_directory_path() / ("gtk-persistence-" + std::to_string(::getpid()));
    std::filesystem::remove_all(fresh);
    setenv("GTK_PERSISTENCE_HOME", fresh.c_str(), 1);
  }
  const std::filesystem::path home = std::getenv("GTK_PERSISTENCE_HOME");
  EXPECT_EXIT(run(store_cookie, std::getenv("GTK_PERSISTENCE_HOME")), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(home / "org.example.persistence-test" / "cookies.sqlite"));
  EXPECT_EXIT(run(find_cookie, std::getenv("GTK_PERSISTENCE_HOME")), ::testing::ExitedWithCode(0), "");
  // The children's network processes outlive them for a moment.
  EXPECT_TRUE(
      pump_until(every(std::chrono::milliseconds(10), [&] { return !test_support::folder_in_use(home); }),
                 std::chrono::seconds(60)));
  const auto removed = test_support::remove_tree(home);
  EXPECT_FALSE(removed) << home << ": " << removed.message();
}

}  // namespace
}  // namespace platform::gtk::testing
