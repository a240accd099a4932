#pragma once
// Window and view operations run on the thread that runs the event loop; a
// call from any other thread is passed there and waited for.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform::gtk {

// Records the calling thread as the one that runs the event loop.
void mark_main_thread();
bool on_main_thread();

// Runs the job in the default main context and waits until it has run.
void run_on_main_and_wait(const std::function<void()>& job);

template <class F>
auto run_on_main(F&& function) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (on_main_thread()) return function();
  std::optional<R> result;
  run_on_main_and_wait([&] { result.emplace(function()); });
  return std::move(*result);
}

}  // namespace platform::gtk
