// A storm of resize events on "main": every event is laid out in full (two
// reads, four view calls), nothing is throttled, and the heap stays flat.

#include <malloc.h>

#include <benchmark/benchmark.h>

#include "platform/testing/fake_platform.h"
#include "src/lib/shell.h"

namespace {

constexpr int storm_events = 1000;

struct Shell {
  std::shared_ptr<platform::testing::FakeApp> app = platform::testing::FakeApp::create();
  platform::WindowEventHandler handler;

  Shell() {
    (void)app->create_window("main", {});
    auto main = app->get_window("main");
    (void)app->add_child_view(*main, {"titlebar", platform::PackagedPage{"t.html"}, {}, {}, {}});
    (void)app->add_child_view(*main, {"pellux", platform::PackagedPage{"p.html"}, {}, {}, {}});
    handler = shell::make_window_event_handler(main, app->get_view("titlebar"), app->get_view("pellux"));
  }

  void storm() {
    auto main = app->fake_window("main");
    platform::WindowEvent event;
    event.kind = platform::WindowEventKind::resized;
    for (int i = 0; i < storm_events; ++i) {
      main->reported_inner_size = {static_cast<std::uint32_t>(900 + i % 400),
                                   static_cast<std::uint32_t>(600 + i % 300)};
      handler(event);
    }
  }
};

std::size_t heap_in_use() { return mallinfo2().uordblks; }

void BM_ResizeStorm(benchmark::State& state) {
  Shell shell;
  auto& calls = shell.app->world().calls;
  calls.reserve(6 * storm_events);
  shell.storm();  // warm up: the call log reaches its steady capacity
  std::size_t platform_calls = 0;
  const std::size_t heap_before = heap_in_use();
  for (auto _ : state) {
    calls.clear();
    shell.storm();
    platform_calls = calls.size();
  }
  const std::size_t heap_after = heap_in_use();
  state.counters["calls_per_event"] = static_cast<double>(platform_calls) / storm_events;
  state.counters["heap_growth_bytes"] = static_cast<double>(heap_after) - static_cast<double>(heap_before);
  state.SetItemsProcessed(state.iterations() * storm_events);
}
BENCHMARK(BM_ResizeStorm);

}  // namespace

BENCHMARK_MAIN();
