#pragma once
// The task runtime of the IPC task commands: a pool of plain threads that grows whenever every
// thread is busy, so a task that blocks (a folder dialog left open) never delays the next one.
// Threads beyond the resident ones leave after a while without work.
#include <chrono>
#include <functional>
#include <memory>

namespace zav::platform::gtk {

class TaskPool {
public:
    explicit TaskPool(std::size_t resident = 4, std::chrono::milliseconds idle_exit = std::chrono::seconds(30));
    // Lets the queued tasks finish and waits for the threads at most stop_wait; a task that
    // still blocks then keeps its thread (and the pool's shared state) until it ends.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Any thread. An exception thrown by fn is swallowed (the task answers its own responder).
    void spawn(std::function<void()> fn);
    std::size_t thread_count() const;

    static constexpr std::chrono::milliseconds kStopWait{2000};

    struct State;  // shared by the pool and its threads

private:
    std::shared_ptr<State> m_state;
};

}  // namespace zav::platform::gtk
