// The task runtime: a task that blocks never delays the others.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/gtk/task_pool.h"

namespace zav::platform::gtk {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, BlockedTasksDoNotStarveLaterOnes) {
    TaskPool pool(2);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // More blocked tasks than resident threads.
    for (int i = 0; i < 5; ++i) pool.spawn([gate] { gate.wait(); });
    std::promise<void> ran;
    pool.spawn([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_GE(pool.thread_count(), 6u);
    release.set_value();
}

TEST(TaskPool, EveryTaskRunsOnceAndAThrowingTaskIsContained) {
    std::atomic<int> count{0};
    {
        TaskPool pool(3);
        pool.spawn([] { throw std::runtime_error("boom"); });
        for (int i = 0; i < 200; ++i) pool.spawn([&] { count.fetch_add(1); });
    }  // the destructor lets the queued tasks finish
    EXPECT_EQ(count.load(), 200);
}

TEST(TaskPool, ExtraThreadsLeaveWhenIdle) {
    TaskPool pool(1, 50ms);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> started{0};
    for (int i = 0; i < 4; ++i) pool.spawn([gate, &started] { started.fetch_add(1); gate.wait(); });
    // All four block at once only if the pool grew past its one resident thread.
    for (int i = 0; i < 250 && started.load() < 4; ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(started.load(), 4);
    EXPECT_GE(pool.thread_count(), 4u);
    release.set_value();
    for (int i = 0; i < 100 && pool.thread_count() > 1; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pool.thread_count(), 1u);
}

}  // namespace
}  // namespace zav::platform::gtk
