// The picker window on X11: an override-redirect window over the whole copy, with the pointer
// and the keyboard grabbed so that Esc always reaches it; a grab that another client still holds
// is retried until it comes or the picker ends. No window manager stacks an override-redirect
// window, so the picker raises itself again whenever another window is mapped or restacked.
// Runs on the calling thread.
#include "platform/x11/x11_headers.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "base/log.h"
#include "platform/picker_layout.h"
#include "platform/x11/overlay_paint.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_overlay.h"

namespace zav::platform::x11 {
namespace {

// A held hotkey keeps its own passive grab until its key goes up, and another client may hold a
// grab for a while: the picker retries its grabs at this pace for as long as it is open.
constexpr std::chrono::milliseconds kGrabRetry{20};

class PickerWindow {
public:
    PickerWindow(Display* d, PickerState& s, OverlayFrame& frame)
        : m_d(d), m_s(s), m_w(s.frozen->w), m_h(s.frozen->h), m_frame(frame) {}

    ~PickerWindow() {
        // The connection is kept for the next run: it hears no more of the other windows.
        if (m_watching) XSelectInput(m_d, DefaultRootWindow(m_d), NoEventMask);
        if (m_gc) XFreeGC(m_d, m_gc);
        if (m_win) XDestroyWindow(m_d, m_win);
        if (m_cursor) XFreeCursor(m_d, m_cursor);
        XSync(m_d, False);
    }

    Status open() {
        if (!visual_is_bgrx(m_d)) return fail("man hinh khong ho tro");
        OverlayOptions o;
        o.wm_class = "ZavShotPick";
        o.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | StructureNotifyMask;
        auto w = create_overlay_window(m_d, m_s.bounds, o);
        if (!w) return std::unexpected(w.error());
        m_win = *w;
        m_cursor = XCreateFontCursor(m_d, XC_crosshair);
        XDefineCursor(m_d, m_win, m_cursor);
        m_gc = XCreateGC(m_d, m_win, 0, nullptr);
        XSelectInput(m_d, DefaultRootWindow(m_d), SubstructureNotifyMask);
        m_watching = true;
        // Mapped before the first frame is composed: until it lands, the window shows the screen
        // as it is, which is what the copy holds, and the grabs already take the input.
        XMapRaised(m_d, m_win);
        grab_input();
        m_layout = layout();
        paint({0, 0, m_w, m_h});
        // That frame answers every exposure of the map.
        XEvent e;
        while (XCheckTypedWindowEvent(m_d, m_win, Expose, &e)) {
        }
        return {};
    }

    void run() {
        const KeyCode esc = XKeysymToKeycode(m_d, XK_Escape);
        while (m_s.result.none()) {
            if (!grabbed()) {
                if (std::chrono::steady_clock::now() >= m_next_grab) grab_input();
                if (!grabbed() && !wait_for_event()) continue;
            }
            XEvent e;
            XNextEvent(m_d, &e);
            switch (e.type) {
            case Expose:
                m_frame.put(m_win, m_gc,
                             {e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
                break;
            case MotionNotify: {
                // Only the newest position matters; older ones queued behind it are dropped.
                while (XCheckTypedWindowEvent(m_d, m_win, MotionNotify, &e)) {
                }
                act(e.xmotion.x_root, e.xmotion.y_root, [this](Point p) { picker_move(m_s, p); });
                break;
            }
            case ButtonPress:
                if (e.xbutton.button == Button1)
                    act(e.xbutton.x_root, e.xbutton.y_root, [this](Point p) { picker_down(m_s, p); });
                break;
            case ButtonRelease:
                if (e.xbutton.button == Button1)
                    act(e.xbutton.x_root, e.xbutton.y_root, [this](Point p) { picker_up(m_s, p); });
                else if (e.xbutton.button == Button3)
                    picker_cancel(m_s);
                break;
            case KeyPress:
                if (e.xkey.keycode == esc) picker_cancel(m_s);
                break;
            case MapNotify:
                if (e.xmap.window != m_win && !e.xmap.override_redirect) XRaiseWindow(m_d, m_win);
                break;
            case ConfigureNotify:
                // A managed window raised over the picker (restacked or activated after the
                // picker mapped) goes below it again; other overlays keep their own place.
                if (e.xconfigure.window != m_win && !e.xconfigure.override_redirect) XRaiseWindow(m_d, m_win);
                break;
            case CirculateNotify:
                if (e.xcirculate.window != m_win && e.xcirculate.place == PlaceOnTop) XRaiseWindow(m_d, m_win);
                break;
            case DestroyNotify:
                // Destroyed from outside (xkill, a crashed server-side helper): the run ends
                // with no result, which answers as a cancel.
                if (e.xdestroywindow.window == m_win) {
                    m_win = 0;
                    end_grabs();
                    return;
                }
                break;
            default:
                break;
            }
        }
        end_grabs();
    }

private:
    bool grabbed() const { return m_pointer && m_keyboard; }

    // One try for each grab not held yet. Esc reaches the window once the keyboard is held.
    void grab_input() {
        if (!m_pointer)
            m_pointer = XGrabPointer(m_d, m_win, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                     GrabModeAsync, GrabModeAsync, None, m_cursor, CurrentTime) == GrabSuccess;
        if (!m_keyboard) m_keyboard = XGrabKeyboard(m_d, m_win, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        m_next_grab = std::chrono::steady_clock::now() + kGrabRetry;
    }

    // Waits for an event until the next grab try is due; answers whether one is queued.
    bool wait_for_event() {
        if (XPending(m_d) > 0) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_next_grab - std::chrono::steady_clock::now());
        pollfd fd{ConnectionNumber(m_d), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) return false;
        return XPending(m_d) > 0;
    }

    // Only a grab that never came while the picker was open is a failure worth logging.
    void end_grabs() {
        if (m_pointer) XUngrabPointer(m_d, CurrentTime);
        else log_error("man chon: khong giu duoc chuot");
        if (m_keyboard) XUngrabKeyboard(m_d, CurrentTime);
        else log_error("man chon: khong giu duoc ban phim");
        m_pointer = m_keyboard = false;
    }

    PickerLayout layout() const { return picker_layout(m_s, measure_label_text); }

    // Applies one pointer event and repaints what it changed, from the same layout that draws.
    template <typename F>
    void act(int x, int y, F op) {
        const bool was_dragging = m_s.dragging;
        op(Point{x, y});
        if (!m_s.result.none()) return;
        PickerLayout after = layout();
        const auto damage = picker_damage(m_layout, after, was_dragging != m_s.dragging, {0, 0, m_w, m_h});
        m_layout = std::move(after);
        for (const Rect& r : damage) paint(r);
    }

    void paint(const Rect& r) {
        paint_picker(m_s, m_layout, r, m_frame.data());
        m_frame.put(m_win, m_gc, r);
    }

    Display* m_d;
    PickerState& m_s;
    int m_w = 0, m_h = 0;
    OverlayFrame& m_frame;  // the back buffer every paint is composed in
    PickerLayout m_layout;
    Window m_win = 0;
    Cursor m_cursor = 0;
    GC m_gc = nullptr;
    bool m_pointer = false, m_keyboard = false;  // the grabs the picker holds
    bool m_watching = false;                      // the root's stacking changes reach us
    std::chrono::steady_clock::time_point m_next_grab{};
};

// The picker's connection and back buffer, kept from one run to the next: a fresh 4K buffer
// costs its page faults on both sides of the connection on every pick.
struct PickerCanvas {
    std::string display_name;
    DisplayPtr display;
    std::unique_ptr<OverlayFrame> frame;  // destroyed before its connection
};

// Never destroyed: a picker may end during the exit's static destruction.
struct KeptCanvas {
    std::mutex mutex;
    PickerCanvas canvas;
};
KeptCanvas& kept_canvas() {
    static KeptCanvas* kept = new KeptCanvas;
    return *kept;
}

// Events that reached the kept connection between runs belong to windows that are gone; a
// keyboard mapping change still updates what the connection knows of the keys.
void drop_stale_events(Display* d) {
    XSync(d, False);
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MappingNotify) XRefreshKeyboardMapping(&e.xmapping);
    }
}

// Makes the canvas fit this run: the connection to display_name and a frame of w x h.
Status fit_canvas(PickerCanvas& c, const std::string& display_name, int w, int h) {
    if (!c.display || c.display_name != display_name) {
        c.frame.reset();
        c.display = open_display(display_name.empty() ? nullptr : display_name.c_str());
        c.display_name = display_name;
        if (!c.display) return fail("khong mo duoc man hinh");
    } else {
        drop_stale_events(c.display.get());
    }
    if (!c.frame || c.frame->width() != w || c.frame->height() != h) {
        c.frame.reset();  // the old size's memory goes before the new size's comes
        c.frame = std::make_unique<OverlayFrame>(c.display.get(), w, h);
    }
    if (!c.frame->data()) {
        c.frame.reset();
        return fail("khong du bo nho");
    }
    return {};
}

}  // namespace

PickResult run_picker_window(const std::string& display_name, std::unique_ptr<PickerState> state) {
    if (!state || !state->frozen) return PickResult::cancel();
    KeptCanvas& kept = kept_canvas();
    std::unique_lock lock(kept.mutex, std::try_to_lock);
    // Pickers take turns in the program's flows; one that overlaps another gets its own canvas.
    PickerCanvas own;
    PickerCanvas& canvas = lock.owns_lock() ? kept.canvas : own;
    if (auto ok = fit_canvas(canvas, display_name, state->frozen->w, state->frozen->h); !ok)
        return PickResult::failure(ok.error());
    PickResult result;
    {
        PickerWindow window(canvas.display.get(), *state, *canvas.frame);
        if (auto ok = window.open(); !ok) return PickResult::failure(ok.error());
        window.run();
        result = state->result;
    }
    return result.none() ? PickResult::cancel() : result;
}

}  // namespace zav::platform::x11
