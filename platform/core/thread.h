#pragma once
// Named threads with an explicitly sized stack, so that neither the system's
// default nor an environment setting decides how deep a job may recurse.

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/result.h"

namespace platform {

class ThreadHandle {
 public:
  ThreadHandle(ThreadHandle&& other) noexcept;
  ThreadHandle& operator=(ThreadHandle&& other) noexcept;
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  // A thread that was never joined is joined here, so that it cannot outlive
  // the data its job refers to.
  ~ThreadHandle();

  // Waits for the job to end; fails when the thread was already joined.
  Status join();

 private:
  friend Result<ThreadHandle> spawn_thread(std::string, std::size_t, std::function<void()>);
  explicit ThreadHandle(pthread_t thread) : thread_(thread), joinable_(true) {}
  pthread_t thread_{};
  bool joinable_ = false;
};

// Starts `job` on a new thread with a stack of exactly `stack_size` bytes and
// the given name (the system keeps at most its first 15 bytes).
Result<ThreadHandle> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> job);

}  // namespace platform
