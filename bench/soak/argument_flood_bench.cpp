// The remote page sends 16 commands whose raw arguments are 256 MiB each.
// Each is refused in the page's own process, so the UI process's peak stays
// where it was when idle. Prints the idle peak, the peak after the flood and
// the answers; goal: at most 64 MiB above the idle peak.

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "bench/soak/shell_under_load.h"

namespace {

constexpr std::int64_t allowed_growth_kib = 64 * 1024;

const char* const flood_script = R"(
  const big = new Uint8Array(256 << 20);
  const answers = await Promise.all(Array.from({length: 16}, () =>
    __SHELL_INTERNALS__.invoke('minimize_window', big).then(() => 'fulfilled', (error) => String(error))));
  return answers;)";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  soak::ShellUnderLoad shell;
  shell.settle(2000);
  const soak::Memory idle = soak::ui_process_memory();

  const soak::Json answers = shell.call(shell.pellux(), flood_script);
  shell.settle(2000);
  const soak::Memory after = soak::ui_process_memory();

  const std::string expected = "the command arguments are larger than 16 MiB (268435456 bytes)";
  int refused = 0;
  for (const auto& answer : answers) refused += answer == expected ? 1 : 0;
  std::printf("answers: %d of 16 refused with \"%s\"\n", refused, expected.c_str());
  if (!answers.empty()) std::printf("first answer: %s\n", answers[0].dump().c_str());
  std::printf("UI process peak RSS: idle %.1f MiB, after the flood %.1f MiB (%+.1f MiB)\n",
              soak::mib(idle.peak_kib), soak::mib(after.peak_kib), soak::mib(after.peak_kib - idle.peak_kib));
  const bool held = refused == 16 && after.peak_kib - idle.peak_kib <= allowed_growth_kib;
  std::printf("goal (refused, within 64 MiB of the idle peak): %s\n", held ? "met" : "NOT met");
  return held ? 0 : 1;
}
