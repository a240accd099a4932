// The whole road of one command in a real view: the page's invoke, the web
// process extension, the user message, the channel, the answer, and the
// promise settling in the page.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include "tests/bridge/view_harness.h"

namespace {

using bridge_test::ViewHarness;

constexpr int commands_per_round = 200;

void answer_at_once(platform::gtk::ChannelRequest& request) { request.responder->resolve(nullptr); }

WebKitWebView* loaded_view() {
  static WebKitWebView* view = [] {
    WebKitWebView* created = ViewHarness::shared().create_view("http://pages.localhost", answer_at_once);
    if (!ViewHarness::shared().load(created, "http://pages.localhost/page.html"))
      g_error("the page did not load");
    return created;
  }();
  return view;
}

void run_round(benchmark::State& state, const std::string& body) {
  ViewHarness& harness = ViewHarness::shared();
  WebKitWebView* view = loaded_view();
  for (auto _ : state) {
    const auto result = harness.call_async(view, body);
    if (!result.ok) state.SkipWithError(result.error.c_str());
    harness.requests().clear();
  }
  state.SetItemsProcessed(state.iterations() * commands_per_round);
}

// One command at a time: each waits for the previous answer.
void BM_SequentialCommands(benchmark::State& state) {
  run_round(state, "for (let i = 0; i < " + std::to_string(commands_per_round) +
                       "; i++) await __SHELL_INTERNALS__.invoke('ping', {n: i}); return true;");
}
BENCHMARK(BM_SequentialCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

// All commands sent at once, then all answers awaited.
void BM_ConcurrentCommands(benchmark::State& state) {
  run_round(state, "const all = []; for (let i = 0; i < " + std::to_string(commands_per_round) +
                       "; i++) all.push(__SHELL_INTERNALS__.invoke('ping', {n: i}));"
                       " await Promise.all(all); return true;");
}
BENCHMARK(BM_ConcurrentCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
