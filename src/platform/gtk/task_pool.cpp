#include "platform/gtk/task_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zav::platform::gtk {

struct TaskPool::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::condition_variable exit_cv;
    std::deque<std::function<void()>> queue;
    std::size_t resident = 0;
    std::chrono::milliseconds idle_exit{0};
    std::size_t threads = 0;
    std::size_t idle = 0;
    bool stopping = false;
};

namespace {
void worker(std::shared_ptr<TaskPool::State> s);
}

TaskPool::TaskPool(std::size_t resident, std::chrono::milliseconds idle_exit) : m_state(std::make_shared<State>()) {
    m_state->resident = resident;
    m_state->idle_exit = idle_exit;
}

TaskPool::~TaskPool() {
    std::unique_lock lock(m_state->mutex);
    m_state->stopping = true;
    m_state->cv.notify_all();
    m_state->exit_cv.wait_for(lock, kStopWait, [&] { return m_state->threads == 0; });
}

void TaskPool::spawn(std::function<void()> fn) {
    std::lock_guard lock(m_state->mutex);
    m_state->queue.push_back(std::move(fn));
    // Every queued task beyond the idle threads gets a thread of its own, so none waits behind
    // a task that blocks. Idle threads already woken still count as idle until they pick a task.
    if (m_state->idle < m_state->queue.size()) {
        ++m_state->threads;
        std::thread(worker, m_state).detach();
    } else {
        m_state->cv.notify_one();
    }
}

std::size_t TaskPool::thread_count() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->threads;
}

namespace {
void worker(std::shared_ptr<TaskPool::State> s) {
    std::unique_lock lock(s->mutex);
    while (true) {
        if (s->queue.empty()) {
            if (s->stopping) break;
            ++s->idle;
            const bool woke = s->cv.wait_for(lock, s->idle_exit, [&] { return !s->queue.empty() || s->stopping; });
            --s->idle;
            if (!woke && s->threads > s->resident) break;
            continue;
        }
        auto fn = std::move(s->queue.front());
        s->queue.pop_front();
        lock.unlock();
        try {
            fn();
        } catch (...) {
        }
        fn = nullptr;
        lock.lock();
    }
    --s->threads;
    s->exit_cv.notify_all();
}
}  // namespace

}  // namespace zav::platform::gtk
