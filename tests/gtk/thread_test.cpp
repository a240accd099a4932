/*
 * Checks spawn_thread from inside the threads it starts: each job reads back its own stack size
 * and name through pthread calls, and the tests compare these with what was asked, then cover a
 * second join and a size the system refuses.
 */
#include "platform/core/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

namespace platform {
namespace {

struct ThreadFacts {
  std::size_t stack_size = 0;
  std::string name;
};

// facts is filled by the job and read only after join returns; if spawning fails, the zero size
// and empty name come back and the caller's own check fails as well.
ThreadFacts facts_of_spawned_thread(const std::string& name, std::size_t stack_size) {
  ThreadFacts facts;
  auto thread = spawn_thread(name, stack_size, [&facts] {
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &facts.stack_size);
    pthread_attr_destroy(&attributes);
    // Linux thread names hold at most 15 characters plus the terminator, so 32 bytes is ample.
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    facts.name = buffer;
  });
  EXPECT_TRUE(thread.ok());
  if (thread.ok()) {
    EXPECT_TRUE(thread.value().join().ok());
  }
  return facts;
}

TEST(SpawnThread, StackIsExactlyTheRequestedSize) {
  // 8 MiB is what the shell asks for; the other sizes catch a default or
  // environment value (ulimit -s) slipping through.
  for (const std::size_t size : {std::size_t{8'388'608}, std::size_t{1'048'576}, std::size_t{16'777'216}}) {
    EXPECT_EQ(facts_of_spawned_thread("sized", size).stack_size, size);
  }
}

TEST(SpawnThread, NameIsSetAndCutToTheSystemLimit) {
  EXPECT_EQ(facts_of_spawned_thread("ctx-builder", 1 << 20).name, "ctx-builder");
  // The 26 characters come back as their first 15.
  EXPECT_EQ(facts_of_spawned_thread("generated-context-creation", 1 << 20).name, "generated-conte");
}

TEST(SpawnThread, JoinWaitsForTheJob) {
  std::atomic<bool> done{false};
  auto thread = spawn_thread("waiter", 1 << 20, [&done] {
    struct timespec pause {
      0, 50'000'000
    };
    nanosleep(&pause, nullptr);
    done = true;
  });
  ASSERT_TRUE(thread.ok());
  ASSERT_TRUE(thread.value().join().ok());
  EXPECT_TRUE(done);
  EXPECT_FALSE(thread.value().join().ok()) << "a second join must fail, not hang or crash";
}

TEST(SpawnThread, RefusedStackSizeIsAnError) {
  // Below PTHREAD_STACK_MIN the system refuses the size.
  auto thread = spawn_thread("tiny", 1, [] {});
  ASSERT_FALSE(thread.ok());
  EXPECT_NE(thread.error().message.find("stack size"), std::string::npos) << thread.error().message;
}

}  // namespace
}  // namespace platform
