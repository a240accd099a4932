// Parse cost of a typical address, and growth with input length (expected linear).

#include <benchmark/benchmark.h>

#include <string>

#include "platform/url/url.h"

namespace {

void BM_ParseTypicalAddress(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::url::parse("https://app.example.com/app?session=1#start"));
  }
}
BENCHMARK(BM_ParseTypicalAddress);

void BM_ParseInternationalDomain(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        platform::url::parse("https://b\xC3\xBC"
                             "cher.example/app"));
  }
}
BENCHMARK(BM_ParseInternationalDomain);

void BM_ParseLongPathWithDotSegments(benchmark::State& state) {
  std::string input = "https://example.com/";
  for (std::int64_t i = 0; i < state.range(0); ++i) input += "seg/../%2e/";
  for (auto _ : state) benchmark::DoNotOptimize(platform::url::parse(input));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseLongPathWithDotSegments)->RangeMultiplier(8)->Range(64, 1 << 18)->Complexity();

void BM_ParseLongUserinfo(benchmark::State& state) {
  const std::string input = "https://" + std::string(static_cast<std::size_t>(state.range(0)), 'u') + "@h/";
  for (auto _ : state) benchmark::DoNotOptimize(platform::url::parse(input));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseLongUserinfo)->RangeMultiplier(8)->Range(64, 1 << 20)->Complexity();

}  // namespace

BENCHMARK_MAIN();
