// Serving packaged files against the bare Brotli decode of the same streams.
// The "ratio" counter of each serve_vs_decode run is serve time over decode
// time, measured interleaved in one loop so both see the same machine state.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config/assets/embedded_assets.h"
#include "config/policy/configured_policy.h"
#include "platform/assets/page_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::assets::PolicySettings;

// The same value prefixes every request URL and fills both of the first two fields of the settings
// that serve_key passes to serve.
constexpr std::string_view origin = "http://pellux.localhost";

// Built once, on the first call, and shared by every benchmark; main's stream_of check makes that
// first call, so building it is never inside a timed loop.
const platform::assets::AssetSource& source() {
  static const auto instance = platform::assets::make_embedded_asset_source(config::embedded_assets());
  return *instance;
}

// serve_key passes this object's address on every call, so it needs static storage that outlives
// all the runs.
const PolicySettings& policy() {
  static const PolicySettings settings{std::string(config::configured_policy()), {}};
  return settings;
}

// Linear scan over the packaged entries; an empty span means no entry has this key, which main
// uses to skip that file.
std::span<const std::uint8_t> stream_of(std::string_view key) {
  for (const auto& entry : source().entries()) {
    if (entry.key == key) return entry.brotli;
  }
  return {};
}

platform::assets::Response serve_key(const std::string& url) {
  return platform::assets::serve(source(), url, {origin, origin, &policy()});
}

// What any user of the stream pays at least: one decode into a fresh buffer
// of the known decoded size.
std::vector<std::uint8_t> bare_decode(std::span<const std::uint8_t> stream, std::size_t decoded_size) {
  // The buffer is sized to the known decoded size up front, so the decode writes straight into it
  // without growing; `size` goes in as the room available and comes back as the bytes written.
  std::vector<std::uint8_t> out(decoded_size);
  std::size_t size = out.size();
  BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data());
  return out;
}

// The URL is built once, outside the loop, so the string concatenation is not part of the timed
// serve.
void serve_file(benchmark::State& state, std::string key) {
  std::string url = std::string(origin) + key;
  for (auto _ : state) benchmark::DoNotOptimize(serve_key(url));
}

void decode_file(benchmark::State& state, std::string key) {
  // The stream and its decoded size are looked up before the loop; main registers only keys whose
  // stream is non-empty, so lookup finds the key here.
  std::span<const std::uint8_t> stream = stream_of(key);
  std::size_t decoded_size = source().lookup(key)->size();
  for (auto _ : state) benchmark::DoNotOptimize(bare_decode(stream, decoded_size));
}

// Times the source's lookup alone, which separates finding a file from serving or decoding it.
void lookup_file(benchmark::State& state, std::string key) {
  for (auto _ : state) benchmark::DoNotOptimize(source().lookup(key));
}

void serve_vs_decode(benchmark::State& state, std::string key) {
  std::string url = std::string(origin) + key;
  std::span<const std::uint8_t> stream = stream_of(key);
  std::size_t decoded_size = source().lookup(key)->size();
  Clock::duration serving{}, decoding{};
  // Each iteration runs one serve and then one decode, and the middle timestamp splits them, so
  // both halves see the same caches and clock state.
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(serve_key(url));
    auto middle = Clock::now();
    benchmark::DoNotOptimize(bare_decode(stream, decoded_size));
    auto end = Clock::now();
    serving += middle - start;
    decoding += end - middle;
  }
  // Worked numbers: 1,000 iterations with 3 ms of serving and 2 ms of decoding give serve_ns 3000,
  // decode_ns 2000 and ratio 1.5.
  double iterations = static_cast<double>(state.iterations());
  state.counters["serve_ns"] = std::chrono::duration<double, std::nano>(serving).count() / iterations;
  state.counters["decode_ns"] = std::chrono::duration<double, std::nano>(decoding).count() / iterations;
  state.counters["ratio"] = std::chrono::duration<double>(serving) / std::chrono::duration<double>(decoding);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Each packaged key gets four runs named by a prefix plus the key, such as
  // "serve/titlebar.html"; the key is bound by value, so each registration keeps its own copy.
  for (std::string key : {"/titlebar.html", "/pellux.png"}) {
    if (stream_of(key).empty()) {
      std::fprintf(stderr, "%s is not packaged; skipped\n", key.c_str());
      continue;
    }
    benchmark::RegisterBenchmark(("serve" + key).c_str(), serve_file, key);
    benchmark::RegisterBenchmark(("bare_decode" + key).c_str(), decode_file, key);
    benchmark::RegisterBenchmark(("serve_vs_decode" + key).c_str(), serve_vs_decode, key);
    benchmark::RegisterBenchmark(("lookup" + key).c_str(), lookup_file, key);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
