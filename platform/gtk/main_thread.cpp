/*
 * Records which thread runs the GLib event loop, and lets other threads hand a job to it and block
 * until the job has finished. The job and its promise travel together in a PendingJob on the
 * caller's stack.
 */
#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <future>
#include <thread>

namespace platform::gtk {

namespace {

std::atomic<std::thread::id> main_thread_id{};

struct PendingJob {
  const std::function<void()>* job;
  std::promise<void> done;
};

gboolean run_pending_job(gpointer data) {
  auto* pending = static_cast<PendingJob*>(data);
  (*pending->job)();
  pending->done.set_value();
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void run_on_main_and_wait(const std::function<void()>& job) {
  PendingJob pending{&job, {}};
  auto done = pending.done.get_future();
  g_main_context_invoke(nullptr, run_pending_job, &pending);
  // Waiting keeps pending and job alive until run_pending_job has used them.
  done.wait();
}

}  // namespace platform::gtk
