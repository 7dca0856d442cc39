#pragma once
// The ordered queue of functions that other threads hand to the GTK main loop. Functions run in
// the order they were posted, on the thread that created the queue, from an idle source of the
// default GLib main context.
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zav::platform::gtk {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
public:
    // Call on the main thread: the creating thread is the one that runs the functions.
    static std::shared_ptr<MainQueue> create();

    // Any thread. Appends fn; it runs once the main loop turns. Dropped after close().
    void post(std::function<void()> fn);
    // Any thread. On the main thread runs fn at once; otherwise posts it and waits at most
    // timeout. Returns false when fn had not started in time; it is then withdrawn and never
    // runs, so fn may use the caller's locals. A fn that started is awaited to its end.
    bool call(std::function<void()> fn, std::chrono::milliseconds timeout);
    bool on_main() const { return std::this_thread::get_id() == m_main; }
    // Main thread. Runs what is queued now (used when the loop is pumped by hand).
    void run_pending();
    // Any thread. Functions posted from now on are dropped; queued ones are discarded.
    void close();

private:
    MainQueue() = default;
    std::thread::id m_main;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_scheduled = false;
    bool m_closed = false;
};

}  // namespace zav::platform::gtk
