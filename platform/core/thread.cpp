/*
 * Starts named pthreads with a set stack size and wraps them in a move-only handle that joins
 * them. spawn_thread hands the name and the job to the new thread in one heap block, which
 * run_thread takes over and frees when the job ends. ThreadAttributes releases the attribute
 * object on every return path. The handle makes sure each thread is joined exactly once: by
 * join(), by move-assignment or by the destructor.
 */
#include "platform/core/thread.h"

#include <cstring>
#include <utility>

namespace platform {

namespace {

// Longest thread name Linux accepts, without the terminating zero.
constexpr std::size_t max_thread_name = 15;

struct ThreadStart {
  std::string name;
  std::function<void()> job;
};

void* run_thread(void* raw) {
  // Taking ownership here frees the block when the job returns.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  // spawn_thread has already cut the name to 15 bytes, the longest that Linux accepts.
  pthread_setname_np(pthread_self(), start->name.c_str());
  start->job();
  return nullptr;
}

Error system_error(const char* what, int code) {
  return make_error(std::string(what) + ": " + std::strerror(code) + " (os error " + std::to_string(code) +
                    ")");
}

class ThreadAttributes {
 public:
  // The init result is kept so that the destructor destroys only attributes that were initialised.
  ThreadAttributes() { status_ = pthread_attr_init(&attr_); }
  ~ThreadAttributes() {
    if (status_ == 0) pthread_attr_destroy(&attr_);
  }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  int status() const { return status_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
  int status_ = 0;
};

}  // namespace

ThreadHandle::ThreadHandle(ThreadHandle&& other) noexcept
    : thread_(other.thread_), joinable_(std::exchange(other.joinable_, false)) {}

ThreadHandle& ThreadHandle::operator=(ThreadHandle&& other) noexcept {
  if (this != &other) {
    // The thread this handle held is joined first, blocking, so that no running thread is left
    // without a handle.
    if (joinable_) pthread_join(thread_, nullptr);
    thread_ = other.thread_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

ThreadHandle::~ThreadHandle() {
  if (joinable_) pthread_join(thread_, nullptr);
}

Status ThreadHandle::join() {
  if (!joinable_) return make_error("the thread has already been joined");
  // Cleared before the join, so that the destructor never joins again, even when this join fails.
  joinable_ = false;
  const int code = pthread_join(thread_, nullptr);
  if (code != 0) return system_error("failed to join thread", code);
  return {};
}

Result<ThreadHandle> spawn_thread(std::string name, std::size_t stack_size, std::function<void()> job) {
  ThreadAttributes attributes;
  if (attributes.status() != 0) return system_error("failed to prepare thread", attributes.status());
  // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN, and that error is returned
  // here.
  if (const int code = pthread_attr_setstacksize(attributes.get(), stack_size); code != 0) {
    return system_error("failed to set the thread's stack size", code);
  }
  if (name.size() > max_thread_name) name.resize(max_thread_name);
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(name), std::move(job)});
  pthread_t thread{};
  if (const int code = pthread_create(&thread, attributes.get(), run_thread, start.get()); code != 0) {
    return system_error("failed to spawn thread", code);
  }
  // Released only after pthread_create succeeds; on failure the unique_ptr still owns the block
  // and frees it.
  start.release();  // owned by the thread now
  return ThreadHandle(thread);
}

}  // namespace platform
