#pragma once
// The portable part of a pinned shot: its zoom steps and limits, the window geometry that
// follows from them, the hover flag with its close box, and the process-wide counters of open
// pinned windows. A PinModel belongs to its pin's thread; the counters may be read and changed
// from any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/rect.h"

namespace zav {

// The factors of one wheel step: 1.1 away from the user, 1 / 1.1 (as a 32-bit float) toward.
inline constexpr float kPinZoomIn = 1.1f;
inline constexpr float kPinZoomOut = 0.90909094f;
inline constexpr float kPinZoomMin = 0.1f;
inline constexpr float kPinZoomMax = 5.0f;
// A zoom this close to 1 snaps to exactly 1, so zooming in and out again restores the size.
inline constexpr float kPinZoomSnap = 0.05f;
// No side of a pinned window gets smaller than this.
inline constexpr int kPinMinSide = 24;
// The close box side and its glyph height at scale 1.
inline constexpr float kPinCloseBox = 26.0f;
inline constexpr float kPinGlyph = 15.0f;
// The pointer is polled at this period to show or hide the close box.
inline constexpr int kPinHoverPollMs = 200;

// The zoom after one wheel step of the given sign (positive: away from the user), limited to
// kPinZoomMin .. kPinZoomMax and snapped to 1.
float next_pin_zoom(float zoom, int wheel_delta);

// Where a pinned window opens: the image's own place on the screen, or, in test mode, the same
// size at (-20000, -20000) so that it stays off screen.
Rect initial_pin_rect(int x, int y, int w, int h, bool test_mode);

class PinModel {
public:
    // w, h: the image size; scale: the scale of the monitor the shot overlaps most (1.0 when
    // there is none).
    PinModel(int w, int h, float scale);

    float zoom() const { return m_zoom; }
    float scale() const { return m_scale; }
    bool hover() const { return m_hover; }

    // The side of the close box in pixels (26 x scale truncated) and its glyph height.
    int close_box_side() const;
    int glyph_height() const;

    // Stores whether the pointer lies in the window; no pointer counts as outside. Returns true
    // when the flag changed, so the window must be painted again.
    bool update_hover(const Rect& window, std::optional<Point> pointer);

    // True when the point (screen pixels) lies in the close box of the window; the box exists
    // only while the pointer hovers over the window. Everywhere else a press drags the window.
    bool in_close_box(const Rect& window, Point p) const;

    // One wheel step at the cursor position p: changes the zoom and returns the new window
    // rectangle, which keeps the point under the cursor in place.
    Rect wheel(const Rect& window, int wheel_delta, Point p);

private:
    int m_w, m_h;
    float m_scale;
    float m_zoom = 1.0f;
    bool m_hover = false;
};

// The process-wide counters of pinned windows. A window counts from the moment it is shown
// until its loop ends; last_pin keeps the native handle of the most recently shown one (0
// before the first) and does not change when windows close; open_pin_handles lists the native
// handles of the windows open now. Any thread.
void note_pin_shown(std::uint64_t handle);
void note_pin_closed(std::uint64_t handle);
std::int64_t open_pins();
std::uint64_t last_pin();
std::vector<std::uint64_t> open_pin_handles();

}  // namespace zav
