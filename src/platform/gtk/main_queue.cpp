#include "platform/gtk/main_queue.h"

#include <glib.h>

#include <condition_variable>

namespace zav::platform::gtk {
namespace {
struct Holder {
    std::shared_ptr<MainQueue> queue;
};

gboolean dispatch(gpointer data) {
    static_cast<Holder*>(data)->queue->run_pending();
    return G_SOURCE_REMOVE;
}

void drop(gpointer data) { delete static_cast<Holder*>(data); }
}  // namespace

std::shared_ptr<MainQueue> MainQueue::create() {
    std::shared_ptr<MainQueue> q(new MainQueue());
    q->m_main = std::this_thread::get_id();
    return q;
}

void MainQueue::post(std::function<void()> fn) {
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed) return;
        m_queue.push_back(std::move(fn));
        schedule = !m_scheduled;
        m_scheduled = true;
    }
    // g_idle_add_full attaches to the default context and wakes it, from any thread.
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, dispatch, new Holder{shared_from_this()}, drop);
}

void MainQueue::run_pending() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_queue);
        m_scheduled = false;
    }
    for (auto& fn : batch) {
        try {
            fn();
        } catch (...) {
            // A posted function that throws must not take the main loop down with it.
        }
    }
}

bool MainQueue::call(std::function<void()> fn, std::chrono::milliseconds timeout) {
    if (on_main()) {
        fn();
        return true;
    }
    // A call that timed out before fn started is withdrawn, and one that started is awaited, so
    // fn may safely use the caller's locals.
    enum class Stage { Waiting, Running, Done, Withdrawn };
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        Stage stage = Stage::Waiting;
    };
    auto shared = std::make_shared<Shared>();
    post([fn = std::move(fn), shared] {
        {
            std::lock_guard lock(shared->m);
            if (shared->stage == Stage::Withdrawn) return;
            shared->stage = Stage::Running;
        }
        try {
            fn();
        } catch (...) {
        }
        std::lock_guard lock(shared->m);
        shared->stage = Stage::Done;
        shared->cv.notify_all();
    });
    std::unique_lock lock(shared->m);
    if (shared->cv.wait_for(lock, timeout, [&] { return shared->stage == Stage::Done; })) return true;
    if (shared->stage == Stage::Waiting) {
        shared->stage = Stage::Withdrawn;
        return false;
    }
    shared->cv.wait(lock, [&] { return shared->stage == Stage::Done; });
    return true;
}

void MainQueue::close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_queue.clear();
}

}  // namespace zav::platform::gtk
