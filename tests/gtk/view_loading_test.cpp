// The decisions of a view's load state that need no display: what follows an
// end of its web process, and the address of the platform's error page.

#include "platform/gtk/view_loading.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::gtk {
namespace {

using namespace std::chrono_literals;
using Next = ProcessEnds::Next;

struct EndsCase {
  const char* fault;                            // what a wrong answer would mean
  std::vector<std::chrono::milliseconds> ends;  // since the first
  Next last;
};

// Each case lists end times after the first and checks only the answer to the last. For example,
// ends at 0, 20s, 40s and 59.9s are four within a minute of the oldest, so the error page; with
// the last at 60.1s the first has aged out, three remain, and the view reloads.
TEST(ProcessEnds, ReloadsThreeEndsWithinAMinuteAndShowsTheErrorPageAtTheFourth) {
  const EndsCase cases[] = {
      {"a first end must be reloaded", {0ms}, Next::reload},
      {"three quick ends are still reloaded", {0ms, 100ms, 200ms}, Next::reload},
      {"a fourth within the minute loops", {0ms, 100ms, 200ms, 300ms}, Next::error_page},
      {"the minute counts from the oldest end", {0ms, 20s, 40s, 59'900ms}, Next::error_page},
      {"an end older than a minute is forgotten", {0ms, 20s, 40s, 60'100ms}, Next::reload},
      {"spaced ends never stop the reloads", {0ms, 61s, 122s, 183s, 244s, 305s}, Next::reload},
      {"ends go on counting past the error page", {0ms, 1s, 2s, 3s, 4s}, Next::error_page},
  };
  for (const auto& [fault, ends, last] : cases) {
    ProcessEnds history;
    // Starting an hour past the clock's zero point keeps a minute before any recorded end a valid
    // time point.
    const auto start = ProcessEnds::Clock::time_point{} + 1h;
    Next next = Next::reload;
    for (const auto since : ends) next = history.record(start + since);
    EXPECT_EQ(next, last) << fault;
  }
}

TEST(ProcessEnds, APersonsTryAgainStartsTheCountAfresh) {
  ProcessEnds history;
  const auto start = ProcessEnds::Clock::time_point{} + 1h;
  // Four ends in four seconds would make the next one an error page; after forget they no longer
  // count though still inside the minute, so three more reload and only the fourth after forget
  // reaches the error page.
  for (int i = 0; i < 4; ++i) history.record(start + i * 1s);
  history.forget();
  for (int i = 4; i < 7; ++i) EXPECT_EQ(history.record(start + i * 1s), Next::reload) << i;
  EXPECT_EQ(history.record(start + 7s), Next::error_page);
}

TEST(RecoversFrom, EveryEndButTheHostsOwnRequest) {
  EXPECT_TRUE(recovers_from(WEBKIT_WEB_PROCESS_CRASHED));
  EXPECT_TRUE(recovers_from(WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT));
  EXPECT_FALSE(recovers_from(WEBKIT_WEB_PROCESS_TERMINATED_BY_API));
}

TEST(ErrorPage, CarriesTheStoppedAddressAsOneEscapedParameter) {
  // The whole stopped address, with its space, ?, & and # characters, is percent-escaped into the
  // one value, space as %20.
  const auto address = error_page_address("http://pages.localhost", "https://app.example/a b?x=1&y=2#top");
  EXPECT_EQ(address,
            "http://pages.localhost/__platform/page-stopped.html?address="
            "https%3A%2F%2Fapp.example%2Fa%20b%3Fx%3D1%26y%3D2%23top");
  // The query is kept encoded so g_uri_parse_params decodes it exactly once, which shows the
  // escaping round-trips.
  g_autoptr(GUri) parsed = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  ASSERT_NE(parsed, nullptr);
  g_autoptr(GHashTable) query =
      g_uri_parse_params(g_uri_get_query(parsed), -1, "&", G_URI_PARAMS_NONE, nullptr);
  ASSERT_NE(query, nullptr);
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(query, "address")),
               "https://app.example/a b?x=1&y=2#top");
  EXPECT_EQ(g_hash_table_size(query), 1u) << "the stopped address's own parameters stay inside it";
}

TEST(ErrorPage, IsKnownByItsPathAtTheLocalOriginOnly) {
  const struct {
    const char* address;
    bool error_page;
  } cases[] = {
      {"http://pages.localhost/__platform/page-stopped.html?address=x", true},
      {"http://pages.localhost/__platform/page-stopped.html", true},
      {"http://pages.localhost/__platform/page-stopped.html#top", true},
      {"http://pages.localhost/__platform/page-stopped.htmlx", false},
      {"http://pages.localhost/page-stopped.html", false},
      {"http://pages.localhost:8080/__platform/page-stopped.html", false},
      {"https://pages.localhost/__platform/page-stopped.html", false},
      {"http://pages.localhost.evil/__platform/page-stopped.html", false},
      {"https://app.example/?next=http://pages.localhost/__platform/page-stopped.html", false},
  };
  // Scheme, host and port must match the origin exactly and the path must be exactly the error
  // page's; query and fragment are ignored, and the path inside another address's query does not
  // count.
  for (const auto& [address, error_page] : cases)
    EXPECT_EQ(is_error_page("http://pages.localhost", address), error_page) << address;
}

}  // namespace
}  // namespace platform::gtk
