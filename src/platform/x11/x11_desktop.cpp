// The X11 desktop: one lazily opened connection for queries and grabs, used under a mutex;
// every overlay opens a connection of its own on its own thread.
#include "platform/x11/x11_desktop.h"

#include <mutex>

#include "platform/x11/x11_connection.h"

namespace zav::platform::x11 {
namespace {

class X11Desktop final : public Desktop {
public:
    explicit X11Desktop(std::string display_name) : m_name(std::move(display_name)) {}

    std::vector<MonitorInfo> list_monitors() override {
        std::lock_guard lock(m_mutex);
        return connect() ? query_monitors(m_display.get()) : std::vector<MonitorInfo>{};
    }

    std::vector<WindowInfo> list_windows() override {
        std::lock_guard lock(m_mutex);
        return connect() ? query_windows(m_display.get()) : std::vector<WindowInfo>{};
    }

    Point cursor_position() override {
        std::lock_guard lock(m_mutex);
        if (!connect()) return {};
        Display* d = m_display.get();
        Window root_ret = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return {};
        return {rx, ry};
    }

    Result<ImagePtr> grab(const Rect& rect) override {
        std::lock_guard lock(m_mutex);
        if (!connect()) return fail("khong mo duoc man hinh");
        return m_grabber->grab(rect);
    }

    std::optional<Rect> window_frame_rect(std::uint64_t handle) override {
        std::lock_guard lock(m_mutex);
        if (!connect() || handle == 0 || handle > 0xFFFFFFFFull) return std::nullopt;
        return query_frame_rect(m_display.get(), Window(handle));
    }

    void activate_window(std::uint64_t handle) override {
        std::lock_guard lock(m_mutex);
        if (!connect() || handle == 0 || handle > 0xFFFFFFFFull) return;
        Display* d = m_display.get();
        const Window w = Window(handle);
        ErrorTrap trap(d);
        // A window manager takes the request as a pager's; without one the raise does it.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = 2;
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XRaiseWindow(d, w);
        trap.take();
    }

    void move_window(std::uint64_t handle, Point p) override {
        std::lock_guard lock(m_mutex);
        if (!connect() || handle == 0 || handle > 0xFFFFFFFFull) return;
        Display* d = m_display.get();
        const Window w = Window(handle);
        const auto frame = query_frame_rect(d, w);
        if (!frame) return;
        ErrorTrap trap(d);
        int x = 0, y = 0;
        Window child = None;
        if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child) || trap.take()) return;
        // A window manager reads the request by the window's gravity: the client's own place
        // for static gravity, the frame's for the default north-west one.
        XSizeHints hints{};
        long supplied = 0;
        const bool is_static = XGetWMNormalHints(d, w, &hints, &supplied) && (hints.flags & PWinGravity) &&
                               hints.win_gravity == StaticGravity;
        const long dx = long(p.x) - frame->left, dy = long(p.y) - frame->top;
        if (is_static)
            XMoveWindow(d, w, int(x + dx), int(y + dy));
        else
            XMoveWindow(d, w, p.x, p.y);
        XFlush(d);
        trap.take();
    }

    PickResult run_picker(std::unique_ptr<PickerState> state) override {
        return run_picker_window(m_name, std::move(state));
    }

    bool show_countdown(const MonitorInfo& monitor) override { return run_countdown_window(m_name, monitor); }

    std::unique_ptr<BorderWindow> show_border(const Rect& rect, float scale) override {
        return start_border_window(m_name, rect, scale);
    }

private:
    // Opens the shared connection on first use; a failed open is retried on the next call.
    bool connect() {
        if (m_display) return true;
        m_display = open_display(m_name.empty() ? nullptr : m_name.c_str());
        if (m_display) m_grabber = std::make_unique<RootGrabber>(m_display.get());
        return bool(m_display);
    }

    std::string m_name;
    std::mutex m_mutex;
    DisplayPtr m_display;
    std::unique_ptr<RootGrabber> m_grabber;  // declared after the display: destroyed first
};

}  // namespace
}  // namespace zav::platform::x11

namespace zav::platform {

std::unique_ptr<Desktop> make_x11_desktop(const char* display_name) {
    return std::make_unique<x11::X11Desktop>(display_name ? display_name : "");
}

}  // namespace zav::platform
