// The countdown disc on X11: a round override-redirect window that the mouse passes through,
// painted with the current number. Esc is read from the raw key presses of the whole display
// (and the keyboard state, for an Esc held since before), so the disc never needs the focus and
// a tap between two checks still counts. Runs on the calling thread with its own connection.
#include "platform/x11/x11_headers.h"

#include <thread>
#include <utility>

#include "platform/overlay_geometry.h"
#include "platform/x11/overlay_paint.h"
#include "platform/x11/raw_input.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_overlay.h"

namespace zav::platform::x11 {
namespace {

// Cuts the window to the disc inscribed in its d x d square.
void shape_disc(Display* d, Window w, int size) {
    Pixmap mask = XCreatePixmap(d, w, unsigned(size), unsigned(size), 1);
    GC gc = XCreateGC(d, mask, 0, nullptr);
    XSetForeground(d, gc, 0);
    XFillRectangle(d, mask, gc, 0, 0, unsigned(size), unsigned(size));
    XSetForeground(d, gc, 1);
    XFillArc(d, mask, gc, 0, 0, unsigned(size), unsigned(size), 0, 360 * 64);
    XShapeCombineMask(d, w, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(d, gc);
    XFreePixmap(d, mask);
}

}  // namespace

bool run_countdown_window(const std::string& display_name, const MonitorInfo& monitor) {
    const CountdownGeometry g = countdown_geometry(monitor);
    if (g.diameter <= 0) return true;
    DisplayPtr dp = open_display(display_name.empty() ? nullptr : display_name.c_str());
    if (!dp || !visual_is_bgrx(dp.get())) return true;  // no window: the capture goes on without it
    Display* d = dp.get();

    OverlayOptions o;
    o.wm_class = "ZavShotCount";
    o.event_mask = ExposureMask;
    o.click_through = true;
    auto made = create_overlay_window(d, g.window, o);
    if (!made) return true;
    const Window w = *made;
    set_overlay_opacity(d, w, 235);
    shape_disc(d, w, g.diameter);
    GC gc = XCreateGC(d, w, 0, nullptr);
    std::vector<std::uint8_t> pixels(std::size_t(g.diameter) * g.diameter * 4);
    int shown = 0;
    auto paint = [&] { put_pixels(d, w, gc, pixels.data(), g.diameter, g.diameter, {0, 0, g.diameter, g.diameter}); };
    XMapRaised(d, w);

    const KeyCode esc = XKeysymToKeycode(d, XK_Escape);
    const int xi = select_raw_presses(d, {XI_RawKeyPress});
    bool esc_pressed = false;  // an Esc went down since esc_down last asked
    const auto pump = [&] {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (auto p = raw_press(d, xi, e)) {
                if (esc != 0 && p->detail == esc) esc_pressed = true;
            } else if (e.type == Expose && e.xexpose.count == 0) {
                paint();
            }
        }
    };
    CountdownHooks hooks;
    hooks.now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
    hooks.esc_down = [&] {
        char keys[32] = {0};
        // The keymap's reply follows every raw event sent before it, so the pump after it has
        // read each press up to now.
        XQueryKeymap(d, keys);
        pump();
        const bool down = esc != 0 && (keys[esc / 8] & (1 << (esc % 8))) != 0;
        return std::exchange(esc_pressed, false) || down;
    };
    hooks.show = [&](int n) {
        shown = n;
        paint_countdown(pixels.data(), g.diameter, shown, g.font_px);
        paint();
        XFlush(d);
    };
    hooks.pump = pump;
    hooks.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    const bool ran_out = run_countdown_loop(hooks);

    XFreeGC(d, gc);
    XDestroyWindow(d, w);
    XSync(d, False);
    return ran_out;
}

}  // namespace zav::platform::x11
