// The X11 pinned window: a managed, undecorated window that asks the window manager to keep it
// above all others and off the taskbar and not to focus it when it maps. Without a window
// manager it is a plain top-level window placed exactly where asked. It runs on its own
// thread with a Display of its own, so a busy main loop never stalls it.
#include "platform/pin.h"
#include "platform/x11/pin_paint.h"
#include "platform/x11/x11_connection.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace zav::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Two presses of the left button this close in time and place make a double click.
constexpr Time kDoubleClickMs = 400;
constexpr int kDoubleClickSlop = 4;
// Moves asked of the window manager before the pin gives up putting its picture on the shot.
constexpr int kPlaceTries = 3;

class PinWindow {
public:
    PinWindow(Display* d, const PinPicture& picture, PinHandler& handler)
        : m_display(d), m_picture(picture), m_handler(handler) {}
    ~PinWindow();

    bool create(const Rect& rect);
    void run();

private:
    Atom atom(const char* name) { return x11::atom(m_display, name); }
    void set_hints(const Rect& rect);
    Rect window_rect();
    void paint();
    void handle(XEvent& ev);
    void on_press(const XButtonEvent& ev);
    void on_release(const XButtonEvent& ev);
    void on_key(XKeyEvent& ev);
    void poll_pointer();
    void keep_place();

    Display* m_display;
    PinPicture m_picture;
    PinHandler& m_handler;
    Window m_root = 0;
    Window m_window = 0;
    Cursor m_cursor = 0;
    Atom m_delete = 0;
    std::unique_ptr<x11::PinPainter> m_painter;
    int m_width = 0, m_height = 0;
    bool m_done = false;
    // Where the picture must lie until the window manager has put it there: one that frames
    // its windows (or keeps room for a frame it does not draw) may map the client off the
    // shot's pixels. Cleared once it lies there, after the tries, or when the user moves it.
    std::optional<Point> m_want;
    int m_place_tries = 0;
    bool m_mapped = false;

    // The drag in progress: where the pointer and the window were when it started.
    bool m_dragging = false;
    Point m_drag_pointer, m_drag_window;
    bool m_press_in_box = false;
    Time m_last_press_time = 0;
    Point m_last_press;
    bool m_have_last_press = false;
};

PinWindow::~PinWindow() {
    m_painter.reset();
    if (m_window) XDestroyWindow(m_display, m_window);
    if (m_cursor) XFreeCursor(m_display, m_cursor);
    XFlush(m_display);
}

bool PinWindow::create(const Rect& rect) {
    const int screen = DefaultScreen(m_display);
    m_root = RootWindow(m_display, screen);
    m_width = int(std::max<std::int64_t>(rect.width(), 1));
    m_height = int(std::max<std::int64_t>(rect.height(), 1));
    m_cursor = XCreateFontCursor(m_display, XC_fleur);  // the whole window is a drag handle

    XSetWindowAttributes attrs{};
    attrs.background_pixmap = None;  // no server-side clearing: every pixel is painted
    attrs.border_pixel = 0;
    attrs.cursor = m_cursor;
    attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask |
                       KeyPressMask | StructureNotifyMask;
    m_window = XCreateWindow(m_display, m_root, rect.left, rect.top, unsigned(m_width),
                             unsigned(m_height), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixmap | CWBorderPixel | CWCursor | CWEventMask, &attrs);
    if (!m_window) return false;

    m_painter = std::make_unique<x11::PinPainter>(m_display, m_window,
                                                  DefaultVisual(m_display, screen), m_picture);
    if (!m_painter->ok()) return false;
    set_hints(rect);
    m_want = Point{rect.left, rect.top};
    XMapWindow(m_display, m_window);
    XSync(m_display, False);
    return true;
}

void PinWindow::set_hints(const Rect& rect) {
    const std::string title(kPinTitle);
    XStoreName(m_display, m_window, title.c_str());
    XChangeProperty(m_display, m_window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    int(title.size()));

    std::string res_name = "zav-duza", res_class(kPinClass);
    XClassHint class_hint{res_name.data(), res_class.data()};
    XSetClassHint(m_display, m_window, &class_hint);

    XSizeHints size{};
    size.flags = USPosition | USSize | PPosition | PSize | PWinGravity;
    size.x = rect.left;
    size.y = rect.top;
    size.width = m_width;
    size.height = m_height;
    size.win_gravity = StaticGravity;
    XSetWMNormalHints(m_display, m_window, &size);

    XWMHints wm{};
    wm.flags = InputHint | StateHint;
    wm.input = True;
    wm.initial_state = NormalState;
    XSetWMHints(m_display, m_window, &wm);

    m_delete = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(m_display, m_window, &m_delete, 1);

    // No frame, no title bar: the Motif hints every window manager reads.
    long motif[5] = {2 /* decorations field valid */, 0, 0, 0, 0};
    XChangeProperty(m_display, m_window, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);

    Atom type = atom("_NET_WM_WINDOW_TYPE_UTILITY");
    XChangeProperty(m_display, m_window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    Atom state[3] = {atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
                     atom("_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(m_display, m_window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 3);
    // A user time of 0 asks the window manager not to give the new window the focus.
    long user_time = 0;
    XChangeProperty(m_display, m_window, atom("_NET_WM_USER_TIME"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&user_time), 1);
}

Rect PinWindow::window_rect() {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, m_window, m_root, 0, 0, &x, &y, &child);
    return offset_rect(Rect{0, 0, m_width, m_height}, x, y);
}

void PinWindow::keep_place() {
    if (!m_want) return;
    const Rect r = window_rect();
    if (r.left == m_want->x && r.top == m_want->y) {
        m_want.reset();
        return;
    }
    if (m_place_tries++ >= kPlaceTries) {
        m_want.reset();
        return;
    }
    // The hints ask for static gravity: the position asked is the client's own, frame or not.
    XMoveWindow(m_display, m_window, m_want->x, m_want->y);
    XFlush(m_display);
}

void PinWindow::paint() { m_painter->paint(m_width, m_height, m_handler); }

void PinWindow::run() {
    m_handler.shown(m_window);
    const auto period = std::chrono::milliseconds(std::max(m_handler.poll_ms(), 1));
    const int fd = ConnectionNumber(m_display);
    auto next_poll = Clock::now() + period;
    while (!m_done) {
        while (!m_done && XPending(m_display) > 0) {
            XEvent ev;
            XNextEvent(m_display, &ev);
            handle(ev);
        }
        if (m_done) break;
        auto now = Clock::now();
        if (now >= next_poll) {
            poll_pointer();
            next_poll = now + period;
            continue;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_poll - now);
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, int(wait.count()) + 1);
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    }
}

void PinWindow::poll_pointer() {
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    std::optional<Point> pointer;
    if (XQueryPointer(m_display, m_root, &root_ret, &child, &rx, &ry, &wx, &wy, &mask))
        pointer = Point{rx, ry};
    if (m_handler.poll(window_rect(), pointer)) paint();
    XFlush(m_display);
}

void PinWindow::handle(XEvent& ev) {
    switch (ev.type) {
    case Expose:
        if (ev.xexpose.count == 0) paint();
        break;
    case ConfigureNotify:
        m_width = ev.xconfigure.width;
        m_height = ev.xconfigure.height;
        if (m_mapped) keep_place();
        break;
    case MapNotify:
        // Where the manager has put the window once it has taken it.
        m_mapped = true;
        keep_place();
        break;
    case ButtonPress:
        on_press(ev.xbutton);
        break;
    case ButtonRelease:
        on_release(ev.xbutton);
        break;
    case MotionNotify:
        if (m_dragging) {
            // Only the latest position matters; skip the ones already queued behind it.
            while (XCheckTypedWindowEvent(m_display, m_window, MotionNotify, &ev)) {}
            XMoveWindow(m_display, m_window, m_drag_window.x + (ev.xmotion.x_root - m_drag_pointer.x),
                        m_drag_window.y + (ev.xmotion.y_root - m_drag_pointer.y));
        }
        break;
    case KeyPress:
        on_key(ev.xkey);
        break;
    case ClientMessage:
        if (Atom(ev.xclient.data.l[0]) == m_delete) m_done = true;
        break;
    case DestroyNotify:
        if (ev.xdestroywindow.window == m_window) {
            m_window = 0;
            m_done = true;
        }
        break;
    default:
        break;
    }
}

void PinWindow::on_press(const XButtonEvent& ev) {
    const Point p{ev.x_root, ev.y_root};
    m_want.reset();  // the user moves or sizes it from here on
    if (ev.button == Button4 || ev.button == Button5) {
        const Rect r = m_handler.wheel(window_rect(), ev.button == Button4 ? 1 : -1, p);
        m_width = int(std::max<std::int64_t>(r.width(), 1));
        m_height = int(std::max<std::int64_t>(r.height(), 1));
        XMoveResizeWindow(m_display, m_window, r.left, r.top, unsigned(m_width), unsigned(m_height));
        paint();
        return;
    }
    if (ev.button != Button1) return;
    // A click gives the pinned window the keyboard, so that Esc and Ctrl+C reach it even
    // without a window manager.
    XSetInputFocus(m_display, m_window, RevertToPointerRoot, ev.time);

    const bool double_click = m_have_last_press && ev.time - m_last_press_time <= kDoubleClickMs &&
                              std::abs(p.x - m_last_press.x) <= kDoubleClickSlop &&
                              std::abs(p.y - m_last_press.y) <= kDoubleClickSlop;
    m_have_last_press = true;
    m_last_press_time = ev.time;
    m_last_press = p;

    const Rect r = window_rect();
    m_press_in_box = m_handler.in_close_box(r, p);
    if (m_press_in_box) return;
    if (double_click) {
        m_done = true;
        return;
    }
    m_dragging = true;
    m_drag_pointer = p;
    m_drag_window = Point{r.left, r.top};
}

void PinWindow::on_release(const XButtonEvent& ev) {
    if (ev.button == Button3) {
        m_done = true;
        return;
    }
    if (ev.button != Button1) return;
    m_dragging = false;
    if (m_press_in_box && m_handler.in_close_box(window_rect(), Point{ev.x_root, ev.y_root}))
        m_done = true;
    m_press_in_box = false;
}

void PinWindow::on_key(XKeyEvent& ev) {
    const KeySym sym = XLookupKeysym(&ev, 0);
    if (sym == XK_Escape) {
        m_done = true;
    } else if ((sym == XK_c || sym == XK_C) && (ev.state & ControlMask)) {
        m_handler.copy();
    }
}

}  // namespace

bool run_pin_window(const PinPicture& picture, const Rect& rect, PinHandler& handler) {
    if (!picture.bgra || picture.width <= 0 || picture.height <= 0) return false;
    // A connection of the program's own: a protocol error (a focus request that comes too late,
    // a window the server has already dropped) is recorded instead of ending the process.
    x11::DisplayPtr display = x11::open_display(nullptr);
    if (!display) return false;
    {
        PinWindow window(display.get(), picture, handler);
        if (!window.create(rect)) return false;
        window.run();
    }
    return true;
}

}  // namespace zav::platform
