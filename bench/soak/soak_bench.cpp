// Soak: 10,000 commands from the title-bar page and 200 full loads of the
// remote view in one run, interleaved (50 commands, then one load). Prints
// the UI process's memory after the first 100 commands and at the end, and
// how many requests went unanswered. Goal: the end figure within 10 % of
// the early one, and none unanswered; the exit status says whether it held.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "bench/soak/shell_under_load.h"

namespace {

constexpr int total_loads = 200;
constexpr int commands_per_load = 50;  // 10,000 in all
constexpr int commands_before_baseline = 100;

// The title bar's own kind of traffic: a shell command (go_forward runs
// history.forward() in the remote view, which has nowhere to go) and two of
// the granted built-in queries. Each answer counts; one that never comes
// within 30 s counts as unanswered.
std::string batch_script(int count) {
  return "const names = ['go_forward', 'native:window|is_maximized', 'native:app|name'];"
         "const late = () => new Promise((resolve) => setTimeout(() => resolve('unanswered'), 30000));"
         "const outcomes = await Promise.all(Array.from({length: " +
         std::to_string(count) +
         "}, (_, i) => Promise.race([__SHELL_INTERNALS__.invoke(names[i % 3], {})"
         ".then(() => 'fulfilled', () => 'rejected'), late()])));"
         "const tally = {fulfilled: 0, rejected: 0, unanswered: 0};"
         "for (const outcome of outcomes) tally[outcome] += 1;"
         "return tally;";
}

struct Tally {
  long fulfilled = 0, rejected = 0, unanswered = 0;
  void add(const soak::Json& batch) {
    fulfilled += batch.value("fulfilled", 0L);
    rejected += batch.value("rejected", 0L);
    unanswered += batch.value("unanswered", 0L);
  }
  long total() const { return fulfilled + rejected + unanswered; }
};

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  soak::ShellUnderLoad shell;
  Tally tally;
  int loads = 0, failed_loads = 0;
  soak::Memory baseline;

  for (int round = 0; round < total_loads; ++round) {
    tally.add(shell.call(shell.titlebar(), batch_script(commands_per_load)));
    if (tally.total() == commands_before_baseline) baseline = soak::ui_process_memory();
    if (shell.load(shell.pellux(), shell.remote_page()))
      ++loads;
    else
      ++failed_loads;
  }
  shell.settle(1000);
  const soak::Memory end = soak::ui_process_memory();

  const double growth =
      100.0 * (static_cast<double>(end.rss_kib) / static_cast<double>(baseline.rss_kib) - 1.0);
  std::printf("commands: %ld sent, %ld fulfilled, %ld rejected, %ld unanswered\n", tally.total(),
              tally.fulfilled, tally.rejected, tally.unanswered);
  std::printf("remote view loads: %d finished, %d timed out\n", loads, failed_loads);
  std::printf("UI process RSS after the first %d commands: %.1f MiB (peak %.1f MiB)\n",
              commands_before_baseline, soak::mib(baseline.rss_kib), soak::mib(baseline.peak_kib));
  std::printf("UI process RSS at the end: %.1f MiB (peak %.1f MiB), %+.1f %%\n", soak::mib(end.rss_kib),
              soak::mib(end.peak_kib), growth);
  const bool held = tally.unanswered == 0 && tally.rejected == 0 && failed_loads == 0 && growth <= 10.0;
  std::printf("goal (within 10 %%, nothing unanswered): %s\n", held ? "met" : "NOT met");
  return held ? 0 : 1;
}
