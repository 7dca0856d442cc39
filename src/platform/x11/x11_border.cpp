// The recording border on X11: an override-redirect window shaped to a frame just outside the
// recorded rectangle, with an empty input shape so clicks reach the windows below. It lives on
// a thread of its own; the handle wakes that thread through a pipe to close it.
#include "platform/x11/x11_headers.h"
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/overlay_geometry.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_overlay.h"

namespace zav::platform::x11 {
namespace {

constexpr std::chrono::seconds kCloseWait{2};
constexpr std::chrono::milliseconds kRaiseEvery{200};

// What the border thread and its handle share.
struct BorderShared {
    int wake[2] = {-1, -1};  // the handle writes, the thread reads
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
    ~BorderShared() {
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }
};

class X11Border final : public BorderWindow {
public:
    X11Border(std::shared_ptr<BorderShared> shared, Window w) : m_shared(std::move(shared)), m_window(w) {}
    ~X11Border() override { close(); }

    std::uint64_t window_id() const override { return m_window; }

    void close() override {
        std::call_once(m_closed, [this] {
            const char byte = 1;
            [[maybe_unused]] auto n = ::write(m_shared->wake[1], &byte, 1);
            // The thread is never joined; waiting for its end keeps a closed border from
            // outliving the call by more than a moment.
            std::unique_lock lock(m_shared->mutex);
            m_shared->cv.wait_for(lock, kCloseWait, [this] { return m_shared->ended; });
        });
    }

private:
    std::shared_ptr<BorderShared> m_shared;
    Window m_window;
    std::once_flag m_closed;
};

void border_thread(std::string display_name, Rect rect, float scale, std::shared_ptr<BorderShared> shared,
                   std::promise<Window> sent) {
    auto finish = [&shared] {
        std::lock_guard lock(shared->mutex);
        shared->ended = true;
        shared->cv.notify_all();
    };
    DisplayPtr dp = open_display(display_name.empty() ? nullptr : display_name.c_str());
    if (!dp) {
        sent.set_value(0);
        return finish();
    }
    Display* d = dp.get();
    const int t = border_thickness(scale);
    const Rect outer = border_outer_rect(rect, t);
    OverlayOptions o;
    o.wm_class = "ZavShotFrame";
    o.event_mask = ExposureMask | VisibilityChangeMask;
    o.background = accent_pixel(d);
    o.has_background = true;
    o.click_through = true;
    auto made = create_overlay_window(d, outer, o);
    if (!made) {
        sent.set_value(0);
        return finish();
    }
    const Window w = *made;
    const int W = int(outer.width()), H = int(outer.height());
    XRectangle bars[4];
    const auto frame = border_frame_rects(W, H, t);
    for (int i = 0; i < 4; ++i)
        bars[i] = {short(frame[i].left), short(frame[i].top), static_cast<unsigned short>(std::max<std::int64_t>(frame[i].width(), 0)),
                   static_cast<unsigned short>(std::max<std::int64_t>(frame[i].height(), 0))};
    XShapeCombineRectangles(d, w, ShapeBounding, 0, 0, bars, 4, ShapeSet, Unsorted);
    XMapRaised(d, w);
    XSync(d, False);
    sent.set_value(w);

    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {shared->wake[0], POLLIN, 0}};
    auto last_raise = std::chrono::steady_clock::now() - kRaiseEvery;
    for (;;) {
        while (XPending(d)) {  // the background pixel repaints exposures by itself
            XEvent e;
            XNextEvent(d, &e);
            // A window raised over the frame (the recorded one, brought forward) would hide it;
            // the frame goes back on top, a few times a second at most so that two windows that
            // both insist on the top cannot spin.
            if (e.type == VisibilityNotify && e.xvisibility.state != VisibilityUnobscured &&
                std::chrono::steady_clock::now() - last_raise >= kRaiseEvery) {
                last_raise = std::chrono::steady_clock::now();
                XRaiseWindow(d, w);
                XFlush(d);
            }
        }
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        if (fds[0].revents & (POLLERR | POLLHUP)) break;
    }
    XDestroyWindow(d, w);
    XSync(d, False);
    dp.reset();
    finish();
}

}  // namespace

std::unique_ptr<BorderWindow> start_border_window(const std::string& display_name, const Rect& rect, float scale) {
    if (rect.empty()) return nullptr;
    auto shared = std::make_shared<BorderShared>();
    if (::pipe2(shared->wake, O_CLOEXEC) != 0) return nullptr;
    std::promise<Window> sent;
    auto got = sent.get_future();
    try {
        std::thread(border_thread, display_name, rect, scale, shared, std::move(sent)).detach();
    } catch (...) {
        return nullptr;
    }
    const Window w = got.get();
    if (w == 0) return nullptr;
    return std::make_unique<X11Border>(std::move(shared), w);
}

}  // namespace zav::platform::x11
