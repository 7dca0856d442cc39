#pragma once
// What every overlay window of the program is made with: an override-redirect window (no
// window manager moves, decorates or focuses it) titled "ZAV Duza" with its own class, plus
// shape and pixel helpers. Called on the overlay's own thread with its own connection.
#include "platform/x11/x11_headers.h"

#include <cstdint>
#include <vector>

#include "base/rect.h"
#include "base/result.h"

namespace zav::platform::x11 {

inline constexpr const char* kOverlayTitle = "ZAV Duza";

struct OverlayOptions {
    const char* wm_class = "";      // ZavShotPick, ZavShotCount, ZavShotFrame
    long event_mask = ExposureMask;
    unsigned long background = 0;   // pixel value; used when has_background
    bool has_background = false;
    bool click_through = false;     // an empty input shape: the mouse reaches what lies below
};

// Creates (does not map) the window over rect in root coordinates. Fails with the X error text.
Result<Window> create_overlay_window(Display* d, const Rect& rect, const OverlayOptions& options);

// Sets the window's _NET_WM_WINDOW_OPACITY (honoured by compositors only).
void set_overlay_opacity(Display* d, Window w, std::uint8_t alpha);

// Copies the part r of a BGRX buffer of width w (r in window coordinates) to the window.
void put_pixels(Display* d, Window win, GC gc, std::uint8_t* pixels, int w, int h, const Rect& r);

// A window-sized BGRX back buffer (stride w * 4) that reaches windows through a shared-memory
// segment attached to the connection d when the server offers one, or through plain XPutImage.
// Attaching costs the server its page faults over the whole segment on the first copy (about
// 30 ms at 4K), so a frame is worth keeping with its connection. Used by one thread at a time;
// d must outlive the frame.
class OverlayFrame {
public:
    OverlayFrame(Display* d, int w, int h);
    ~OverlayFrame();
    OverlayFrame(const OverlayFrame&) = delete;
    OverlayFrame& operator=(const OverlayFrame&) = delete;

    int width() const { return m_w; }
    int height() const { return m_h; }
    // Null when no memory could be had.
    std::uint8_t* data() const { return m_data; }
    // Copies the part r (window coordinates) to the window; the buffer may be written again
    // once this returns.
    void put(Window win, GC gc, const Rect& r);

private:
    Display* m_d;
    int m_w, m_h;
    std::uint8_t* m_data = nullptr;
    std::vector<std::uint8_t> m_plain;  // where the system gives no segment
    XShmSegmentInfo m_info{};
    bool m_mapped = false;              // m_info.shmaddr is ours
    XImage* m_shm_image = nullptr;      // set while the server holds the segment
};

// True when the default visual takes BGRX pixels as they are (24 or 32 bits TrueColor).
bool visual_is_bgrx(Display* d);

// The accent RGB(239, 68, 68) as a pixel of the default visual.
unsigned long accent_pixel(Display* d);

}  // namespace zav::platform::x11
