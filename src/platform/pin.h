#pragma once
// The pinned-shot window seam: one borderless window above all others that shows a picture,
// moves when dragged and closes on Esc, a right click, a double click or a click in its close
// box. The window reports the rest (pointer polls, wheel steps, Ctrl+C) to a PinHandler, which
// holds the portable state and decides sizes. Back end: platform/x11/pin_window.cpp (Xlib +
// cairo on a Display of its own).
//
// Thread: run_pin_window runs the window's loop on the calling thread, and every handler call
// comes on that thread. Any number of pins may run at once, each on its own thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/rect.h"

namespace zav::platform {

// The window class and title of every pinned window.
inline constexpr std::string_view kPinClass = "ZavShotPin";
inline constexpr std::string_view kPinTitle = "ZAV Duza";

// The picture: width x height pixels in blue, green, red, alpha order, rows top-down with no
// gap. The caller keeps the bytes alive until run_pin_window returns.
struct PinPicture {
    const std::uint8_t* bgra = nullptr;
    int width = 0;
    int height = 0;
};

class PinHandler {
public:
    virtual ~PinHandler() = default;
    // The window has been shown; handle is its native window id.
    virtual void shown(std::uint64_t handle) = 0;
    // Every poll period: the window's rectangle and the pointer position (none when it is on
    // another screen). Returns true when the window must be painted again.
    virtual bool poll(const Rect& window, std::optional<Point> pointer) = 0;
    // Whether the close box is drawn now, and its side in pixels and glyph height.
    virtual bool close_box_shown() const = 0;
    virtual int close_box_side() const = 0;
    virtual int glyph_height() const = 0;
    // Whether a press at p (screen pixels) is in the close box; a press elsewhere drags.
    virtual bool in_close_box(const Rect& window, Point p) const = 0;
    // One wheel step (positive: away from the user) at p; returns the window's new rectangle.
    virtual Rect wheel(const Rect& window, int delta, Point p) = 0;
    // Ctrl+C in the window.
    virtual void copy() = 0;
    // The poll period in milliseconds.
    virtual int poll_ms() const = 0;
};

// Makes the window at rect, shows it without taking the focus, and runs it until it closes.
// Returns false, having shown nothing, when no window could be made (no display, a failed
// surface). The window stays above other windows and off the taskbar.
bool run_pin_window(const PinPicture& picture, const Rect& rect, PinHandler& handler);

}  // namespace zav::platform
