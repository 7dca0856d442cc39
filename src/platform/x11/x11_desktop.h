#pragma once
// Pieces of the X11 desktop back end, shared by its files. Each function works on the
// connection it is given, on the calling thread.
#include "platform/x11/x11_headers.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace zav::platform::x11 {

// XRandR monitors (the root window as one monitor without RandR), with the work area of the
// current desktop and the scale from Xft.dpi / 96.
std::vector<MonitorInfo> query_monitors(Display* d);

// Top-level windows, top first: the EWMH stacking list, or the root's children without a
// window manager; filtered by the pickable-window rules.
std::vector<WindowInfo> query_windows(Display* d);

// The visible frame of a top-level or client window; none when it is gone or unmapped.
std::optional<Rect> query_frame_rect(Display* d, Window w);

// Marks one monitor primary when XRandR names none: the one holding (0, 0), else the first.
void mark_primary(std::vector<MonitorInfo>& monitors);

// The scale that Xft.dpi in the root's resources gives (1.0 when it is not set).
float query_scale(Display* d);

// Copies screen rectangles of the root with XShm (XGetImage where XShm is missing), keeping
// one shared-memory segment that grows as needed. Not thread-safe: the owner serialises calls.
class RootGrabber {
public:
    explicit RootGrabber(Display* d);
    ~RootGrabber();
    RootGrabber(const RootGrabber&) = delete;
    RootGrabber& operator=(const RootGrabber&) = delete;
    // rect non-empty and within the size cap; the part that no monitor shows is black.
    Result<ImagePtr> grab(const Rect& rect);

private:
    struct Segment;
    Result<void> grab_into(std::uint8_t* out, std::size_t out_stride, const Rect& part);
    Display* m_display;
    std::unique_ptr<Segment> m_segment;
    bool m_shm_ok = false;
};

// The overlays, each on the calling thread (or its own, for the border) with its own connection
// to display_name (empty: $DISPLAY).
PickResult run_picker_window(const std::string& display_name, std::unique_ptr<PickerState> state);
bool run_countdown_window(const std::string& display_name, const MonitorInfo& monitor);
std::unique_ptr<BorderWindow> start_border_window(const std::string& display_name, const Rect& rect, float scale);

}  // namespace zav::platform::x11
