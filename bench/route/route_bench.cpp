// A request for /splash.html through the page route while 1,000 idle
// connections and 100 unfinished request heads are held open. Counters:
// "max_ms", the slowest answer, and "rss_growth_MiB", how much the process
// grew from before the connections were opened to the end of the run;
// "first_ms", the first answer after the connections were opened, which
// waits for the route to accept all of them.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/assets/embedded_assets.h"
#include "config/policy/configured_policy.h"
#include "platform/gtk/page_route.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int idle_connections = 1000;
constexpr int unfinished_heads = 100;

double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// One request on a fresh connection; the bytes of the answer.
std::size_t fetch_splash(std::uint16_t port) {
  const int fd = connect_to(port);
  const std::string request = "GET http://pellux.localhost/splash.html HTTP/1.1\r\nConnection: close\r\n\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::size_t received = 0;
  char buffer[16384];
  long count = 0;
  while ((count = static_cast<long>(::recv(fd, buffer, sizeof buffer, 0))) > 0)
    received += static_cast<std::size_t>(count);
  ::close(fd);
  return received;
}

struct HeldRoute {
  std::unique_ptr<platform::assets::AssetSource> assets =
      platform::assets::make_embedded_asset_source(config::embedded_assets());
  platform::assets::PolicySettings policy{std::string(config::configured_policy()), {}};
  std::unique_ptr<platform::gtk::PageRoute> route;
  std::vector<int> held;
  double rss_before = 0;
  double accept_all_ms = 0;

  HeldRoute() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 16384);
    ::setrlimit(RLIMIT_NOFILE, &limit);

    platform::gtk::PageRoute::Settings settings{"pellux.localhost", assets.get(), &policy};
    settings.head_timeout = std::chrono::minutes(10);  // the held connections stay for the whole run
    auto started = platform::gtk::PageRoute::start(settings);
    if (!started) {
      std::fprintf(stderr, "%s\n", started.error().message.c_str());
      std::exit(1);
    }
    route = std::move(started).value();
    for (int i = 0; i < 20; ++i) fetch_splash(route->port());  // warm
    rss_before = resident_mib();
    for (int i = 0; i < idle_connections; ++i) held.push_back(connect_to(route->port()));
    const std::string part = "GET http://pellux.localhost/splash.html HTTP/1.1\r\nHost: pellux.loc";
    for (int i = 0; i < unfinished_heads; ++i) {
      held.push_back(connect_to(route->port()));
      (void)::send(held.back(), part.data(), part.size(), MSG_NOSIGNAL);
    }
    // Answered once the route has accepted every connection before it.
    const auto first = Clock::now();
    fetch_splash(route->port());
    accept_all_ms = std::chrono::duration<double, std::milli>(Clock::now() - first).count();
  }
};

void splash_while_connections_are_held(benchmark::State& state) {
  static HeldRoute held;
  double slowest_ms = 0;
  for (auto _ : state) {
    const auto started = Clock::now();
    benchmark::DoNotOptimize(fetch_splash(held.route->port()));
    slowest_ms =
        std::max(slowest_ms, std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  state.counters["max_ms"] = slowest_ms;
  state.counters["rss_growth_MiB"] = resident_mib() - held.rss_before;
  state.counters["first_ms"] = held.accept_all_ms;
}
BENCHMARK(splash_while_connections_are_held)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
