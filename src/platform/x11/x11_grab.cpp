// Screen grabs of the root window: XShm into a kept shared-memory segment, XGetImage where the
// server offers no shared memory. Pixels come as BGRX; the alpha byte is forced to 255.
#include "platform/x11/x11_headers.h"
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "base/spare_buffer.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"

namespace zav::platform::x11 {

struct RootGrabber::Segment {
    XShmSegmentInfo info{};
    std::size_t size = 0;
    bool attached = false;
};

namespace {

bool is_bgrx(const XImage* img) {
    return img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xFF0000 &&
           img->green_mask == 0xFF00 && img->blue_mask == 0xFF;
}

int mask_shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

std::uint8_t channel(unsigned long px, unsigned long mask) {
    if (!mask) return 0;
    const unsigned long v = (px & mask) >> mask_shift(mask);
    const unsigned long max = mask >> mask_shift(mask);
    return std::uint8_t(max ? v * 255 / max : 0);
}

// Copies an image's pixels into out as BGRA with alpha 255: one pass, rows of whole words for
// the server's usual layout, XGetPixel for anything else.
void copy_pixels(const XImage* img, std::uint8_t* out, std::size_t out_stride) {
    const int w = img->width, h = img->height;
    if (is_bgrx(img)) {
        for (int y = 0; y < h; ++y) {
            const auto* src = reinterpret_cast<const std::uint32_t*>(img->data + std::size_t(y) * img->bytes_per_line);
            auto* dst = reinterpret_cast<std::uint32_t*>(out + std::size_t(y) * out_stride);
            for (int x = 0; x < w; ++x) dst[x] = src[x] | 0xFF000000u;
        }
        return;
    }
    auto* image = const_cast<XImage*>(img);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* dst = out + std::size_t(y) * out_stride;
        for (int x = 0; x < w; ++x, dst += 4) {
            const unsigned long px = XGetPixel(image, x, y);
            dst[0] = channel(px, img->blue_mask);
            dst[1] = channel(px, img->green_mask);
            dst[2] = channel(px, img->red_mask);
            dst[3] = 255;
        }
    }
}

// The pixels of the last grab once nobody holds them: the next grab of the same size writes
// into pages that are already mapped instead of faulting in tens of MB again (a region pick
// drops its full-screen copy right after the crop).
// Never destroyed: images may be released during the exit's static destruction.
SpareBuffer& spare() {
    static SpareBuffer* kept = new SpareBuffer;
    return *kept;
}

std::vector<std::uint8_t> take_buffer(std::size_t bytes) {
    if (auto kept = spare().take(bytes); kept.size() == bytes) return kept;
    return std::vector<std::uint8_t>(bytes);
}

void give_back(std::vector<std::uint8_t> pixels) {
    spare().keep(std::move(pixels));
}

// Paints black what no monitor shows: between monitors of different sizes the root still has
// pixels (its background, windows moved there) that nobody sees, and a picture of the desk
// shows nothing there.
void black_outside(std::uint8_t* pixels, std::size_t stride, const Rect& rect, const std::vector<MonitorInfo>& monitors) {
    if (monitors.empty()) return;
    std::vector<Rect> shown;
    for (const auto& m : monitors) {
        const Rect part = intersect(m.rect, rect);
        if (part == rect) return;  // the usual grab: one monitor shows all of it
        if (!part.empty()) shown.push_back(part);
    }
    std::vector<std::pair<int, int>> spans;
    for (int y = rect.top; y < rect.bottom; ++y) {
        spans.clear();
        for (const auto& p : shown)
            if (p.top <= y && y < p.bottom) spans.emplace_back(p.left, p.right);
        std::sort(spans.begin(), spans.end());
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + std::size_t(std::int64_t(y) - rect.top) * stride);
        auto blacken = [&](int from, int to) {
            if (from < to) std::fill(row + (std::int64_t(from) - rect.left), row + (std::int64_t(to) - rect.left), 0xFF000000u);
        };
        int x = rect.left;
        for (const auto& [left, right] : spans) {
            blacken(x, left);
            x = std::max(x, right);
        }
        blacken(x, rect.right);
    }
}

}  // namespace

RootGrabber::RootGrabber(Display* d) : m_display(d), m_segment(std::make_unique<Segment>()) {
    m_shm_ok = d && XShmQueryExtension(d);
}

RootGrabber::~RootGrabber() {
    if (m_segment->attached) {
        XShmDetach(m_display, &m_segment->info);
        XSync(m_display, False);
        shmdt(m_segment->info.shmaddr);
    }
}

Result<void> RootGrabber::grab_into(std::uint8_t* out, std::size_t out_stride, const Rect& part) {
    Display* d = m_display;
    const int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    const Window root = RootWindow(d, screen);
    const unsigned w = unsigned(part.width()), h = unsigned(part.height());

    if (m_shm_ok) {
        const std::size_t need = std::size_t(w) * h * 4;
        Segment& seg = *m_segment;
        if (seg.size < need) {
            // Grow: the old segment goes first, the new one is removed at once so that it dies
            // with the process whatever happens.
            if (seg.attached) {
                XShmDetach(d, &seg.info);
                XSync(d, False);
                shmdt(seg.info.shmaddr);
                seg = Segment{};
            }
            const int id = shmget(IPC_PRIVATE, need, IPC_CREAT | 0600);
            if (id >= 0) {
                void* addr = shmat(id, nullptr, 0);
                shmctl(id, IPC_RMID, nullptr);
                if (addr != reinterpret_cast<void*>(-1)) {
                    seg.info.shmid = id;
                    seg.info.shmaddr = static_cast<char*>(addr);
                    seg.info.readOnly = False;
                    ErrorTrap trap(d);
                    XShmAttach(d, &seg.info);
                    if (trap.take() == 0) {
                        seg.attached = true;
                        seg.size = need;
                    } else {
                        shmdt(addr);
                        seg = Segment{};
                    }
                }
            }
            if (!seg.attached) m_shm_ok = false;  // a remote or refusing server: plain XGetImage
        }
        if (seg.attached) {
            XImage* img = XShmCreateImage(d, visual, unsigned(depth), ZPixmap, seg.info.shmaddr, &seg.info, w, h);
            if (img) {
                ErrorTrap trap(d);
                const Bool ok = XShmGetImage(d, root, img, part.left, part.top, AllPlanes);
                const int code = trap.take();
                if (ok && code == 0) copy_pixels(img, out, out_stride);
                img->data = nullptr;  // the segment's memory is ours, not the image's
                XDestroyImage(img);
                if (ok && code == 0) return {};
                if (code) return fail(x_error_text(d, code));
            }
        }
    }
    ErrorTrap trap(d);
    XImage* img = XGetImage(d, root, part.left, part.top, w, h, AllPlanes, ZPixmap);
    const int code = trap.take();
    if (!img) return fail(code ? x_error_text(d, code) : std::string("khong chup duoc man hinh"));
    copy_pixels(img, out, out_stride);
    XDestroyImage(img);
    return {};
}

Result<ImagePtr> RootGrabber::grab(const Rect& rect) {
    if (!m_display) return fail("khong mo duoc man hinh");
    auto bytes = image_byte_size(rect.width(), rect.height());
    if (!bytes) return std::unexpected(bytes.error());
    // The root's size is asked each time: Xlib's copy of it goes stale when RandR resizes the
    // screen, and a grab beyond the real root fails.
    Window root_ret = None;
    int gx = 0, gy = 0;
    unsigned rw = 0, rh = 0, border = 0, depth = 0;
    if (!XGetGeometry(m_display, DefaultRootWindow(m_display), &root_ret, &gx, &gy, &rw, &rh, &border, &depth))
        return fail("khong chup duoc man hinh");
    const Rect root{0, 0, int(rw), int(rh)};
    const Rect part = intersect(rect, root);
    const int w = int(rect.width()), h = int(rect.height());
    const std::size_t stride = std::size_t(w) * 4;

    std::vector<std::uint8_t> pixels = take_buffer(*bytes);
    if (part != rect) {
        // What lies outside the root is black and opaque.
        auto* px = reinterpret_cast<std::uint32_t*>(pixels.data());
        std::fill(px, px + std::size_t(w) * h, 0xFF000000u);
    }
    if (!part.empty()) {
        std::uint8_t* at = pixels.data() + std::size_t(std::int64_t(part.top) - rect.top) * stride +
                           std::size_t(std::int64_t(part.left) - rect.left) * 4;
        if (auto ok = grab_into(at, stride, part); !ok) return std::unexpected(ok.error());
        black_outside(pixels.data(), stride, rect, query_monitors(m_display));
    }
    auto image = std::shared_ptr<CapturedImage>(new CapturedImage, [](CapturedImage* done) {
        give_back(std::move(done->pixels));
        delete done;
    });
    image->pixels = std::move(pixels);
    image->x = rect.left;
    image->y = rect.top;
    image->w = w;
    image->h = h;
    return ImagePtr(std::move(image));
}

}  // namespace zav::platform::x11
