// The recording's frame source on X11: a private connection and a few XShm images of the source
// size, grabbed into in turn so that the encoder reads one while the next is taken. A window is
// read from its own off-screen picture through Composite, so covering windows do not show; the
// pointer is blended in from XFixes.
// The X11 pieces come first: framework.h, which frame_source.h includes, has a Window of its own.
#include "platform/x11/x11_desktop.h"
#include "platform/frame_source.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/error_text.h"
#include "base/log.h"
#include "platform/x11/x11_connection.h"

// These headers declare functions with Xlib's Status type, which x11_headers.h has removed.
#define Status int
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xfixes.h>
#undef Status

namespace zav::platform {
namespace {

// One picture buffer: an XShm image when the server shares memory, else plain memory.
struct Buffer {
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool attached = false;
    std::vector<std::uint8_t> plain;
    std::uint8_t* data = nullptr;
    std::size_t stride = 0;
};

void fill_black(std::uint8_t* data, std::size_t stride, std::uint32_t w, std::uint32_t h) {
    for (std::uint32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        std::fill(row, row + w, 0xFF000000u);
    }
}

class X11FrameSource final : public FrameSource {
public:
    ~X11FrameSource() override;

    Status open(const FrameSourceRequest& req);
    std::uint32_t width() const override { return m_w; }
    std::uint32_t height() const override { return m_h; }
    Result<bool> next_frame(std::uint8_t* pixels) override;
    Result<bool> grab(unsigned buffer) override;
    FrameView view(unsigned buffer) override { return {m_buffers[buffer].data, m_buffers[buffer].stride}; }
    bool target_gone() override;

private:
    void make_buffer(Buffer& b);
    void free_buffer(Buffer& b);
    bool find_frame_window();
    void watch_window();
    void follow_frame();
    Result<bool> grab_window(Buffer& b, int& ox, int& oy);
    Result<bool> grab_area(Buffer& b, Drawable from, int x, int y, int from_w, int from_h);
    void draw_cursor(Buffer& b, int ox, int oy);

    x11::DisplayPtr m_dpy;
    ::Window m_root = 0;
    FrameSourceRequest m_req;
    std::uint32_t m_w = 0, m_h = 0;
    std::array<Buffer, kBuffers> m_buffers;
    bool m_xfixes = false;
    // Window targets: the window manager's frame around the client (or the client itself),
    // redirected off-screen, and the name of its current picture.
    ::Window m_frame = 0;
    bool m_composite = false;
    Pixmap m_pixmap = 0;
    bool m_stale = true;  // the frame was resized or mapped again: its picture must be named anew
    bool m_pixmap_shm = true;
};

X11FrameSource::~X11FrameSource() {
    if (!m_dpy) return;
    Display* d = m_dpy.get();
    {
        x11::ErrorTrap trap(d);  // the window may be gone already
        if (m_pixmap) XFreePixmap(d, m_pixmap);
        if (m_composite) XCompositeUnredirectWindow(d, m_frame, CompositeRedirectAutomatic);
        trap.take();
    }
    for (auto& b : m_buffers) free_buffer(b);
    XSync(d, False);
}

void X11FrameSource::make_buffer(Buffer& b) {
    Display* d = m_dpy.get();
    const int screen = DefaultScreen(d);
    if (XShmQueryExtension(d)) {
        b.image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &b.shm, m_w, m_h);
        if (b.image && b.image->bits_per_pixel == 32) {
            b.shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(b.image->bytes_per_line) * m_h, IPC_CREAT | 0600);
            if (b.shm.shmid >= 0) {
                b.shm.shmaddr = b.image->data = static_cast<char*>(shmat(b.shm.shmid, nullptr, 0));
                b.shm.readOnly = False;
                if (b.shm.shmaddr != reinterpret_cast<char*>(-1)) {
                    x11::ErrorTrap trap(d);
                    const bool ok = XShmAttach(d, &b.shm);
                    b.attached = trap.take() == 0 && ok;
                }
                // Marked for removal at once, so a killed process leaves no segment behind.
                shmctl(b.shm.shmid, IPC_RMID, nullptr);
            }
        }
        if (!b.attached) free_buffer(b);
    }
    if (b.attached) {
        b.data = reinterpret_cast<std::uint8_t*>(b.image->data);
        b.stride = static_cast<std::size_t>(b.image->bytes_per_line);
    } else {
        b.plain.assign(static_cast<std::size_t>(m_w) * m_h * 4, 0);
        b.data = b.plain.data();
        b.stride = static_cast<std::size_t>(m_w) * 4;
    }
    fill_black(b.data, b.stride, m_w, m_h);
}

void X11FrameSource::free_buffer(Buffer& b) {
    if (b.attached) XShmDetach(m_dpy.get(), &b.shm);
    b.attached = false;
    if (b.shm.shmaddr && b.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(b.shm.shmaddr);
    b.shm.shmaddr = nullptr;
    if (b.image) {
        b.image->data = nullptr;
        XDestroyImage(b.image);
        b.image = nullptr;
    }
}

// The child of the root that holds the client: a reparenting window manager's frame, or the
// client itself without one.
bool X11FrameSource::find_frame_window() {
    Display* d = m_dpy.get();
    ::Window w = static_cast<::Window>(m_req.window);
    for (;;) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned n = 0;
        x11::ErrorTrap trap(d);
        const bool ok = XQueryTree(d, w, &root, &parent, &children, &n);
        if (children) XFree(children);
        if (trap.take() || !ok) return false;
        if (parent == root || parent == 0) break;
        w = parent;
    }
    m_frame = w;
    return true;
}

void X11FrameSource::watch_window() {
    Display* d = m_dpy.get();
    int ev = 0, er = 0;
    if (!XCompositeQueryExtension(d, &ev, &er)) {
        log_info("quay: may chu X khong co Composite, quay cua so tu man hinh");
        return;
    }
    x11::ErrorTrap trap(d);
    // The client tells when it moves into another frame (its reparent and map events), the
    // frame when it changes or goes.
    XSelectInput(d, static_cast<::Window>(m_req.window), StructureNotifyMask);
    XSelectInput(d, m_frame, StructureNotifyMask);
    // Automatic redirection keeps the screen as it is; the server only keeps the window's
    // picture off-screen as well.
    XCompositeRedirectWindow(d, m_frame, CompositeRedirectAutomatic);
    if (const int err = trap.take(); err) {
        log_error("quay: khong chuyen huong duoc cua so: " + x11::x_error_text(d, err));
        return;
    }
    m_composite = true;
}

// Window managers destroy a window's frame when it is unmapped and make a new one when it is
// mapped again (openbox), or reparent a client more than once: the picture is taken from
// whatever frame holds the client now.
void X11FrameSource::follow_frame() {
    Display* d = m_dpy.get();
    const ::Window old = m_frame;
    if (!find_frame_window() || m_frame == old) return;
    {
        x11::ErrorTrap trap(d);  // the old frame is usually gone already
        if (m_pixmap) XFreePixmap(d, m_pixmap);
        if (m_composite) XCompositeUnredirectWindow(d, old, CompositeRedirectAutomatic);
        if (old != static_cast<::Window>(m_req.window)) XSelectInput(d, old, NoEventMask);
        trap.take();
    }
    m_pixmap = 0;
    m_stale = true;
    if (!m_composite) return;
    m_composite = false;
    x11::ErrorTrap trap(d);
    XSelectInput(d, m_frame, StructureNotifyMask);
    XCompositeRedirectWindow(d, m_frame, CompositeRedirectAutomatic);
    m_composite = trap.take() == 0;
}

Status X11FrameSource::open(const FrameSourceRequest& req) {
    m_req = req;
    m_dpy = x11::open_display(nullptr);
    if (!m_dpy) return fail("no_wgc");
    Display* d = m_dpy.get();
    m_root = DefaultRootWindow(d);
    if (req.kind == FrameSourceRequest::Kind::Window) {
        const auto frame = x11::query_frame_rect(d, static_cast<::Window>(req.window));
        if (!frame || !find_frame_window()) {
            XWindowAttributes wa{};
            x11::ErrorTrap trap(d);
            const bool ok = XGetWindowAttributes(d, static_cast<::Window>(req.window), &wa);
            const int err = trap.take();
            return fail(x11::x_error_text(d, err ? err : ok ? BadMatch : BadWindow));
        }
        m_w = static_cast<std::uint32_t>(std::max<std::int64_t>(frame->width(), 0));
        m_h = static_cast<std::uint32_t>(std::max<std::int64_t>(frame->height(), 0));
    } else {
        m_w = static_cast<std::uint32_t>(std::max(req.rect.width(), 0));
        m_h = static_cast<std::uint32_t>(std::max(req.rect.height(), 0));
    }
    if (m_w == 0 || m_h == 0) return fail("small");
    int ev = 0, er = 0;
    m_xfixes = req.cursor && XFixesQueryExtension(d, &ev, &er);
    for (auto& b : m_buffers) make_buffer(b);
    if (req.kind == FrameSourceRequest::Kind::Window) watch_window();
    return {};
}

// Copies the w × h area at (x, y) of a drawable of from_w × from_h into the buffer; the parts
// outside the drawable are black. False when the server refused.
Result<bool> X11FrameSource::grab_area(Buffer& b, Drawable from, int x, int y, int from_w, int from_h) {
    Display* d = m_dpy.get();
    const int w = static_cast<int>(m_w), h = static_cast<int>(m_h);
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, from_w), y1 = std::min(y + h, from_h);
    const bool whole = x0 == x && y0 == y && x1 == x + w && y1 == y + h;
    const bool shm = b.attached && (from == m_root || m_pixmap_shm);
    if (whole && shm) {
        x11::ErrorTrap trap(d);
        const bool ok = XShmGetImage(d, from, b.image, x, y, AllPlanes);
        if (!trap.take() && ok) return true;
        // A window of another depth than the screen's cannot be read into the screen's image.
        if (from == m_root) return false;
        m_pixmap_shm = false;
    }
    if (!whole) fill_black(b.data, b.stride, m_w, m_h);
    if (x1 <= x0 || y1 <= y0) return true;
    x11::ErrorTrap trap(d);
    XImage* img = XGetImage(d, from, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (trap.take() || !img) {
        if (img) XDestroyImage(img);
        return false;
    }
    if (img->bits_per_pixel != 32) {
        const auto bpp = static_cast<std::uint32_t>(img->bits_per_pixel);
        XDestroyImage(img);
        return fail(error_text("man hinh khong phai 32 bit", bpp));
    }
    const int cw = x1 - x0, dx = x0 - x, dy = y0 - y;
    for (int row = 0; row < y1 - y0; ++row) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(img->data) + static_cast<std::size_t>(row) * img->bytes_per_line;
        std::memcpy(b.data + static_cast<std::size_t>(row + dy) * b.stride + static_cast<std::size_t>(dx) * 4, src,
                    static_cast<std::size_t>(cw) * 4);
    }
    XDestroyImage(img);
    return true;
}

// The window as the user sees it: its frame rectangle, cut from the frame window's own picture.
// ox, oy receive the rectangle's corner on the screen.
Result<bool> X11FrameSource::grab_window(Buffer& b, int& ox, int& oy) {
    Display* d = m_dpy.get();
    const auto frame = x11::query_frame_rect(d, static_cast<::Window>(m_req.window));
    if (!frame) return false;
    ox = frame->left;
    oy = frame->top;
    if (!m_composite) {
        const int screen = DefaultScreen(d);
        return grab_area(b, m_root, ox, oy, DisplayWidth(d, screen), DisplayHeight(d, screen));
    }
    const auto client = static_cast<::Window>(m_req.window);
    bool moved = false;
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ConfigureNotify || e.type == MapNotify || e.type == UnmapNotify) m_stale = true;
        if (e.xany.window == client && (e.type == ReparentNotify || e.type == MapNotify)) moved = true;
        if (e.xany.window == m_frame && (e.type == DestroyNotify || e.type == UnmapNotify)) moved = true;
    }
    XWindowAttributes wa{};
    x11::ErrorTrap trap(d);
    bool viewable = XGetWindowAttributes(d, m_frame, &wa) && !trap.take() && wa.map_state == IsViewable;
    // A frame that is gone or hidden may have been replaced: look again where the client is.
    if (moved || !viewable) {
        follow_frame();
        viewable = XGetWindowAttributes(d, m_frame, &wa) && !trap.take() && wa.map_state == IsViewable;
    }
    if (!viewable) return false;
    if (m_stale || !m_pixmap) {
        if (m_pixmap) XFreePixmap(d, m_pixmap);
        m_pixmap = XCompositeNameWindowPixmap(d, m_frame);
        if (trap.take()) m_pixmap = 0;
        if (!m_pixmap) return false;
        m_stale = false;
    }
    // The pixmap starts at the frame window's outer corner, its border included.
    const int pw = wa.width + 2 * wa.border_width, ph = wa.height + 2 * wa.border_width;
    return grab_area(b, m_pixmap, ox - wa.x, oy - wa.y, pw, ph);
}

Result<bool> X11FrameSource::grab(unsigned buffer) {
    Buffer& b = m_buffers[buffer];
    Display* d = m_dpy.get();
    int ox = m_req.rect.left, oy = m_req.rect.top;
    Result<bool> got = false;
    if (m_req.kind == FrameSourceRequest::Kind::Window) {
        got = grab_window(b, ox, oy);
    } else {
        const int screen = DefaultScreen(d);
        got = grab_area(b, m_root, ox, oy, DisplayWidth(d, screen), DisplayHeight(d, screen));
    }
    if (got && *got && m_xfixes) draw_cursor(b, ox, oy);
    return got;
}

Result<bool> X11FrameSource::next_frame(std::uint8_t* pixels) {
    auto got = grab(0);
    if (!got || !*got) return got;
    const Buffer& b = m_buffers[0];
    for (std::uint32_t y = 0; y < m_h; ++y) {
        std::uint8_t* dst = pixels + static_cast<std::size_t>(y) * m_w * 4;
        std::memcpy(dst, b.data + y * b.stride, static_cast<std::size_t>(m_w) * 4);
        for (std::uint32_t i = 0; i < m_w; ++i) dst[4 * i + 3] = 255;
    }
    return true;
}

// Blends the pointer image (premultiplied ARGB) over the picture.
void X11FrameSource::draw_cursor(Buffer& b, int ox, int oy) {
    XFixesCursorImage* c = XFixesGetCursorImage(m_dpy.get());
    if (!c) return;
    const int left = c->x - c->xhot - ox, top = c->y - c->yhot - oy;
    for (int cy = 0; cy < c->height; ++cy) {
        const int y = top + cy;
        if (y < 0 || y >= static_cast<int>(m_h)) continue;
        for (int cx = 0; cx < c->width; ++cx) {
            const int x = left + cx;
            if (x < 0 || x >= static_cast<int>(m_w)) continue;
            const auto argb = static_cast<std::uint32_t>(c->pixels[static_cast<std::size_t>(cy) * c->width + cx]);
            const std::uint32_t a = argb >> 24;
            if (a == 0) continue;
            std::uint8_t* p = b.data + static_cast<std::size_t>(y) * b.stride + static_cast<std::size_t>(x) * 4;
            p[0] = static_cast<std::uint8_t>((argb & 0xFF) + p[0] * (255 - a) / 255);
            p[1] = static_cast<std::uint8_t>(((argb >> 8) & 0xFF) + p[1] * (255 - a) / 255);
            p[2] = static_cast<std::uint8_t>(((argb >> 16) & 0xFF) + p[2] * (255 - a) / 255);
        }
    }
    XFree(c);
}

bool X11FrameSource::target_gone() {
    if (m_req.kind != FrameSourceRequest::Kind::Window) return false;
    XWindowAttributes wa{};
    x11::ErrorTrap trap(m_dpy.get());
    const bool ok = XGetWindowAttributes(m_dpy.get(), static_cast<::Window>(m_req.window), &wa);
    return trap.take() != 0 || !ok;
}

}  // namespace

Result<std::unique_ptr<FrameSource>> open_frame_source(const FrameSourceRequest& request) {
    auto source = std::make_unique<X11FrameSource>();
    if (auto s = source->open(request); !s) return fail(s.error());
    return std::unique_ptr<FrameSource>(std::move(source));
}

}  // namespace zav::platform
