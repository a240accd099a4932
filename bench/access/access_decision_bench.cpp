// One access decision of the program's grant against a bare ordered-map
// search for the same name: the decision should cost little more than its
// two map searches.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "config/access/access_grant.h"
#include "platform/access/authority.h"
#include "platform/access/catalogue.h"

namespace {

const std::string k_name = platform::access::builtin_command_name("window", "is_maximized");

void BM_AccessDecision(benchmark::State& state) {
  const auto authority = config::build_access_authority().value();
  const platform::access::RequestOrigin origin = platform::access::LocalOrigin{};
  for (auto _ : state) {
    auto lookup = authority->lookup(k_name, "main", "titlebar", origin);
    benchmark::DoNotOptimize(lookup);
  }
}
BENCHMARK(BM_AccessDecision);

void BM_BareMapLookup(benchmark::State& state) {
  std::map<std::string, int, std::less<>> table;
  for (const auto& granted : config::granted_commands()) {
    table.emplace(platform::access::builtin_command_name(granted.group, granted.command), 1);
  }
  for (auto _ : state) {
    auto found = table.find(k_name);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BareMapLookup);

}  // namespace

BENCHMARK_MAIN();
