// The recording's frame source on X11: a private connection, one XShm image of the source
// size reused for every grab, the pointer blended in from XFixes.
#include "platform/frame_source.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "platform/x11/x11_connection.h"
#include "record/error_text.h"

// Xfixes.h declares functions with Xlib's Status type, which x11_headers.h has removed.
#define Status int
#include <X11/extensions/Xfixes.h>
#undef Status

namespace zav::platform {
namespace {

class X11FrameSource final : public FrameSource {
public:
    ~X11FrameSource() override {
        if (m_shm_attached) XShmDetach(m_dpy.get(), &m_shm);
        if (m_image) XDestroyImage(m_image);  // frees the XImage; the segment is already marked removed
        if (m_shm.shmaddr && m_shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(m_shm.shmaddr);
        if (m_dpy) XSync(m_dpy.get(), False);
    }

    Status open(const FrameSourceRequest& req);
    std::uint32_t width() const override { return m_w; }
    std::uint32_t height() const override { return m_h; }
    Result<bool> next_frame(std::uint8_t* pixels) override;
    bool target_gone() override;

private:
    bool origin(int& x, int& y);
    void draw_cursor(std::uint8_t* pixels, int ox, int oy);

    x11::DisplayPtr m_dpy;
    ::Window m_root = 0;
    FrameSourceRequest m_req;
    std::uint32_t m_w = 0, m_h = 0;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm{};
    bool m_shm_attached = false;
    bool m_xfixes = false;
};

Status X11FrameSource::open(const FrameSourceRequest& req) {
    m_req = req;
    m_dpy = x11::open_display(nullptr);
    if (!m_dpy) return fail("no_wgc");
    Display* d = m_dpy.get();
    m_root = DefaultRootWindow(d);
    if (req.kind == FrameSourceRequest::Kind::Window) {
        XWindowAttributes wa{};
        x11::ErrorTrap trap(d);
        const bool ok = XGetWindowAttributes(d, static_cast<::Window>(req.window), &wa);
        if (const int err = trap.take(); !ok || err) return fail(x11::x_error_text(d, err ? err : BadWindow));
        m_w = static_cast<std::uint32_t>(std::max(wa.width, 0));
        m_h = static_cast<std::uint32_t>(std::max(wa.height, 0));
    } else {
        m_w = static_cast<std::uint32_t>(std::max(req.rect.width(), 0));
        m_h = static_cast<std::uint32_t>(std::max(req.rect.height(), 0));
    }
    if (m_w == 0 || m_h == 0) return fail("small");
    int ev = 0, er = 0;
    m_xfixes = req.cursor && XFixesQueryExtension(d, &ev, &er);

    const int screen = DefaultScreen(d);
    if (XShmQueryExtension(d)) {
        m_image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, nullptr, &m_shm,
                                  m_w, m_h);
        if (m_image && m_image->bits_per_pixel == 32) {
            m_shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(m_image->bytes_per_line) * m_h, IPC_CREAT | 0600);
            if (m_shm.shmid >= 0) {
                m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
                m_shm.readOnly = False;
                if (m_shm.shmaddr != reinterpret_cast<char*>(-1)) {
                    x11::ErrorTrap trap(d);
                    const bool ok = XShmAttach(d, &m_shm);
                    m_shm_attached = trap.take() == 0 && ok;
                }
                // Marked for removal at once, so a killed process leaves no segment behind.
                shmctl(m_shm.shmid, IPC_RMID, nullptr);
            }
        }
        if (!m_shm_attached && m_image) {
            if (m_shm.shmaddr && m_shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(m_shm.shmaddr);
            m_shm.shmaddr = nullptr;
            m_image->data = nullptr;
            XDestroyImage(m_image);
            m_image = nullptr;
        }
    }
    return {};
}

// The top-left corner of the recorded area on the root window.
bool X11FrameSource::origin(int& x, int& y) {
    if (m_req.kind == FrameSourceRequest::Kind::Monitor) {
        x = m_req.rect.left;
        y = m_req.rect.top;
        return true;
    }
    ::Window child = 0;
    x11::ErrorTrap trap(m_dpy.get());
    const bool ok = XTranslateCoordinates(m_dpy.get(), static_cast<::Window>(m_req.window), m_root, 0, 0, &x, &y, &child);
    return trap.take() == 0 && ok;
}

Result<bool> X11FrameSource::next_frame(std::uint8_t* pixels) {
    Display* d = m_dpy.get();
    int ox = 0, oy = 0;
    if (!origin(ox, oy)) return false;
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    const int w = static_cast<int>(m_w), h = static_cast<int>(m_h);
    // The part of the area that lies on the screen; the rest stays black.
    const int x0 = std::max(ox, 0), y0 = std::max(oy, 0);
    const int x1 = std::min(ox + w, sw), y1 = std::min(oy + h, sh);
    const bool whole = x0 == ox && y0 == oy && x1 == ox + w && y1 == oy + h;
    if (!whole) {
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
            std::uint8_t* p = pixels + 4 * i;
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
        if (x1 <= x0 || y1 <= y0) return true;
    }
    XImage* img = nullptr;
    bool owned = false;
    x11::ErrorTrap trap(d);
    if (whole && m_shm_attached) {
        const bool ok = XShmGetImage(d, m_root, m_image, ox, oy, AllPlanes);
        if (trap.take() || !ok) return false;
        img = m_image;
    } else {
        img = XGetImage(d, m_root, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
        if (trap.take() || !img) {
            if (img) XDestroyImage(img);
            return false;
        }
        owned = true;
    }
    if (img->bits_per_pixel != 32) {
        if (owned) XDestroyImage(img);
        return fail(error_text("man hinh khong phai 32 bit", static_cast<std::uint32_t>(img->bits_per_pixel)));
    }
    const int cw = x1 - x0, ch = y1 - y0, dx = x0 - ox, dy = y0 - oy;
    for (int row = 0; row < ch; ++row) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(img->data) + static_cast<std::size_t>(row) * img->bytes_per_line;
        std::uint8_t* dst = pixels + (static_cast<std::size_t>(row + dy) * w + dx) * 4;
        std::memcpy(dst, src, static_cast<std::size_t>(cw) * 4);
        for (int i = 0; i < cw; ++i) dst[4 * i + 3] = 255;
    }
    if (owned) XDestroyImage(img);
    if (m_xfixes) draw_cursor(pixels, ox, oy);
    return true;
}

// Blends the pointer image (premultiplied ARGB) over the picture.
void X11FrameSource::draw_cursor(std::uint8_t* pixels, int ox, int oy) {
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
            std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * m_w + x) * 4;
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
