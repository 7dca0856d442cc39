#include "platform/x11/x11_overlay.h"

#include "platform/x11/x11_headers.h"
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/x11/overlay_paint.h"
#include "platform/x11/x11_connection.h"

namespace zav::platform::x11 {

OverlayFrame::OverlayFrame(Display* d, int w, int h) : m_d(d), m_w(std::max(w, 0)), m_h(std::max(h, 0)) {
    const std::size_t size = std::size_t(m_w) * std::size_t(m_h) * 4;
    if (size > 0 && XShmQueryExtension(d)) {
        if (const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600); id >= 0) {
            void* addr = shmat(id, nullptr, 0);
            if (addr != reinterpret_cast<void*>(-1)) {
                m_info.shmid = id;
                m_info.shmaddr = static_cast<char*>(addr);
                m_info.readOnly = True;  // the server only reads what we draw
                m_mapped = true;
                ErrorTrap trap(d);
                XShmAttach(d, &m_info);
                const bool attached = trap.take() == 0;
                // Removed once the last attachment ends, so that it dies with the process.
                shmctl(id, IPC_RMID, nullptr);
                const int screen = DefaultScreen(d);
                if (attached)
                    m_shm_image = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)),
                                                  ZPixmap, m_info.shmaddr, &m_info, unsigned(m_w), unsigned(m_h));
                if (attached && !m_shm_image) {
                    XShmDetach(d, &m_info);
                    XSync(d, False);
                }
                m_data = reinterpret_cast<std::uint8_t*>(addr);  // a remote server: XPutImage from it
                return;
            }
            shmctl(id, IPC_RMID, nullptr);
        }
    }
    try {
        m_plain.resize(size);
        m_data = m_plain.data();
    } catch (const std::bad_alloc&) {
        m_data = nullptr;
    }
}

OverlayFrame::~OverlayFrame() {
    if (m_shm_image) {
        m_shm_image->data = nullptr;  // the memory is the frame's, not the image's
        XDestroyImage(m_shm_image);
        XShmDetach(m_d, &m_info);
        XSync(m_d, False);
    }
    if (m_mapped) shmdt(m_info.shmaddr);
}

void OverlayFrame::put(Window win, GC gc, const Rect& r_in) {
    const Rect r = intersect(r_in, Rect{0, 0, m_w, m_h});
    if (r.empty() || !m_data) return;
    if (!m_shm_image) {
        put_pixels(m_d, win, gc, m_data, m_w, m_h, r);  // Xlib has copied the pixels when it returns
        XFlush(m_d);
        return;
    }
    XShmPutImage(m_d, win, gc, m_shm_image, r.left, r.top, r.left, r.top, unsigned(r.width()), unsigned(r.height()),
                 False);
    // The server reads the segment while it runs the request: done once the round trip is.
    XSync(m_d, False);
}

Result<Window> create_overlay_window(Display* d, const Rect& rect, const OverlayOptions& options) {
    if (rect.empty() || rect.width() > 32767 || rect.height() > 32767) return fail("vung rong");
    const int screen = DefaultScreen(d);
    XSetWindowAttributes attr{};
    attr.override_redirect = True;
    attr.event_mask = options.event_mask;
    attr.background_pixel = options.background;
    unsigned long mask = CWOverrideRedirect | CWEventMask;
    if (options.has_background) mask |= CWBackPixel;
    else {
        attr.background_pixmap = None;  // nothing is erased before our own paint: no flicker
        mask |= CWBackPixmap;
    }
    ErrorTrap trap(d);
    const Window w = XCreateWindow(d, RootWindow(d, screen), rect.left, rect.top, unsigned(rect.width()),
                                   unsigned(rect.height()), 0, CopyFromParent, InputOutput, CopyFromParent, mask, &attr);
    if (const int code = trap.take()) return fail(x_error_text(d, code));

    XClassHint hint{const_cast<char*>(options.wm_class), const_cast<char*>(options.wm_class)};
    XSetClassHint(d, w, &hint);
    XStoreName(d, w, kOverlayTitle);
    XChangeProperty(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(kOverlayTitle), int(std::strlen(kOverlayTitle)));
    if (options.click_through) XShapeCombineRectangles(d, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    if (const int code = trap.take()) {
        XDestroyWindow(d, w);
        return fail(x_error_text(d, code));
    }
    return w;
}

void set_overlay_opacity(Display* d, Window w, std::uint8_t alpha) {
    const unsigned long value = (0xFFFFFFFFul / 255ul) * alpha;
    XChangeProperty(d, w, atom(d, "_NET_WM_WINDOW_OPACITY"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

bool visual_is_bgrx(Display* d) {
    const int screen = DefaultScreen(d);
    const Visual* v = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    return (depth == 24 || depth == 32) && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF &&
           ImageByteOrder(d) == LSBFirst;
}

unsigned long accent_pixel(Display* d) {
    if (visual_is_bgrx(d)) return kAccentRgb;
    XColor c{};
    c.red = 239 * 257, c.green = 68 * 257, c.blue = 68 * 257;
    const int screen = DefaultScreen(d);
    return XAllocColor(d, DefaultColormap(d, screen), &c) ? c.pixel : WhitePixel(d, screen);
}

void put_pixels(Display* d, Window win, GC gc, std::uint8_t* pixels, int w, int h, const Rect& r_in) {
    const Rect r = intersect(r_in, Rect{0, 0, w, h});
    if (r.empty()) return;
    const int screen = DefaultScreen(d);
    XImage* img = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0,
                               reinterpret_cast<char*>(pixels), unsigned(w), unsigned(h), 32, w * 4);
    if (!img) return;
    XPutImage(d, win, gc, img, r.left, r.top, r.left, r.top, unsigned(r.width()), unsigned(r.height()));
    img->data = nullptr;  // the buffer belongs to the caller
    XDestroyImage(img);
}

}  // namespace zav::platform::x11
