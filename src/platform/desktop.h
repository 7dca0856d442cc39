#pragma once
// The desktop seam: monitors, top-level windows in Z order, the cursor, the grab of a screen
// rectangle and the native overlay windows (picker, countdown, recording border). The real back
// end is X11 (platform/x11); test mode picks the synthetic desktop (capture/synthetic_desktop.h,
// chosen in capture/desktop_choice.cpp). Portable code calls the free functions at the end of
// this header and those of capture/picker.h, countdown.h and border.h rather than this interface.
//
// Threads: every member may be called from any thread, also concurrently, unless its comment
// says otherwise. No member throws.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/captured_image.h"
#include "base/desktop_model.h"
#include "base/rect.h"
#include "base/result.h"
#include "platform/picker_model.h"

namespace zav::platform {

// A shown recording border. close() destroys the window and may be called from any thread,
// more than once; the destructor closes too.
class BorderWindow {
public:
    virtual ~BorderWindow() = default;
    virtual std::uint64_t window_id() const = 0;
    virtual void close() = 0;
};

class Desktop {
public:
    virtual ~Desktop() = default;
    virtual std::vector<MonitorInfo> list_monitors() = 0;
    virtual std::vector<WindowInfo> list_windows() = 0;
    virtual Point cursor_position() = 0;
    // rect is not empty and within the size cap (the caller checks); the parts of rect outside
    // the screen are black.
    virtual Result<ImagePtr> grab(const Rect& rect) = 0;
    virtual std::optional<Rect> window_frame_rect(std::uint64_t handle) = 0;
    // Brings a top-level window to the front; nothing happens when it is gone.
    virtual void activate_window(std::uint64_t handle) { (void)handle; }
    // Moves a top-level window so that its visible frame's top-left corner lands at p; nothing
    // happens when it is gone.
    virtual void move_window(std::uint64_t handle, Point p) {
        (void)handle;
        (void)p;
    }
    // Runs the picker on the calling thread until the user decides; answers the state's result
    // (cancel when none was set) or an error when no window could be made.
    virtual PickResult run_picker(std::unique_ptr<PickerState> state) = 0;
    // Blocks the calling thread for the countdown; see platform/overlay_geometry.h.
    virtual bool show_countdown(const MonitorInfo& monitor) = 0;
    // Null when no border window could be made.
    virtual std::unique_ptr<BorderWindow> show_border(const Rect& rect, float scale) = 0;
};

// The process's desktop, chosen once on first use: synthetic in test mode, X11 otherwise.
Desktop& desktop();

// An X11 desktop on that display (nullptr: $DISPLAY). It connects lazily; without a display
// every query answers empty and every grab fails with "khong mo duoc man hinh".
std::unique_ptr<Desktop> make_x11_desktop(const char* display_name = nullptr);

}  // namespace zav::platform

namespace zav {

// The desktop queries the portable code calls, through desktop() (synthetic in test mode).
// They keep no state between calls and may be called from any thread (capture and recording
// threads, pin threads, command tasks), also concurrently.

// Monitors in the order the system enumerates them; never fails (a failure gives a shorter list).
std::vector<MonitorInfo> list_monitors();

// Pickable top-level windows, top of the Z order first.
std::vector<WindowInfo> list_windows();

// The pointer on the virtual screen; (0, 0) when it cannot be read.
Point cursor_position();

// Copies the screen inside rect. Fails with "vung rong" for an empty rectangle, "anh qua lon"
// beyond the size cap, or the system's error text. Parts of rect outside the screen are black.
Result<ImagePtr> grab_screen_rect(const Rect& rect);

// The visible frame of a top-level window; none when it is gone or empty. In test mode a
// handle below 1000 is looked up among the synthetic windows.
std::optional<Rect> window_frame_rect(std::uint64_t handle);

// Brings a top-level window to the front. Any thread.
void activate_window(std::uint64_t handle);

// Moves a top-level window so that its visible frame's top-left corner lands at p. Any thread.
void move_window(std::uint64_t handle, Point p);

// The scale of that monitor in list_monitors(); 1.0 when it is not listed.
float monitor_scale(std::uint64_t handle);

}  // namespace zav
